// The frame every dialog shares: overlay, labelled box, header with Close, and the ways to close.
import { X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { classNames } from "./classNames";
import { IconButton } from "./controls";
import { useFocusTrap } from "./useFocusTrap";

interface DialogProps {
  title: string;
  titleId: string;
  wide?: boolean;
  onClose(): void;
  children: ReactNode;
}

export function Dialog({ title, titleId, wide = false, onClose, children }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  // Modal: the keyboard stays in the box until it closes.
  useFocusTrap(box, onClose);

  return (
    <div
      className="overlay"
      // Only a press that starts on the overlay itself closes: a drag out of the box does not, nor
      // the second click of a double-click whose first opened the dialog.
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && event.detail <= 1) onClose();
      }}
    >
      <div ref={box} className={classNames("dialog", wide && "wide")} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="dialog-header">
          <h2 id={titleId}>{title}</h2>
          <IconButton aria-label="Close" onClick={onClose}>
            <X size={16} />
          </IconButton>
        </div>
        {children}
      </div>
    </div>
  );
}
