import { Check, Copy } from "lucide-react";
import { useEffect, useState } from "react";
import { IconButton } from "../../components/controls";

export const COPIED_MARK_MS = 1200;

/** A value in monospace with a button that copies it; the check mark shows that it was written. */
export function CopyValue({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MARK_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    // A refused or missing clipboard leaves the icon as it was.
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
      () => setCopied(true),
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
