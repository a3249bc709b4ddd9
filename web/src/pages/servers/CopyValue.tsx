import { Check, Copy } from "lucide-react";
import { IconButton } from "../../components/controls";
import { useCopied } from "../useCopied";

/** A value in monospace with a button that copies it; the check mark shows that it was written. */
export function CopyValue({ text }: { text: string }) {
  const [copied, markCopied] = useCopied();
  const copy = () => {
    // A refused or missing clipboard leaves the icon as it was.
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
      markCopied,
      () => {},
    );
  };
  return (
    <div className="copy-value">
      <span className="copy-value-text">{text}</span>
      <IconButton className="sm" aria-label={`Copy ${text}`} title="Copy" onClick={copy}>
        {copied ? <Check size={13} /> : <Copy size={13} />}
      </IconButton>
    </div>
  );
}
