import type { ReactNode } from "react";
import { Button, TextInput } from "../components/controls";
import { Dialog } from "../components/Dialog";
import { GAME_VERSION } from "../store/vocabulary";

interface CreateDialogProps {
  title: string;
  titleId: string;
  wide?: boolean;
  submitLabel: string;
  onCreate(): void;
  onClose(): void;
  children: ReactNode;
}

/** A dialog whose form makes one new thing: its fields, then Cancel and the create button. */
export function CreateDialog({ title, titleId, wide, submitLabel, onCreate, onClose, children }: CreateDialogProps) {
  return (
    <Dialog title={title} titleId={titleId} wide={wide} onClose={onClose}>
      <form
        aria-labelledby={titleId}
        onSubmit={(event) => {
          event.preventDefault();
          onCreate();
          onClose();
        }}
      >
        <div className="dialog-body">{children}</div>
        <div className="dialog-footer">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" type="submit">
            {submitLabel}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

interface NameFieldProps {
  value: string;
  placeholder: string;
  onChange(value: string): void;
}

/** The new thing's name; left empty, the placeholder becomes the name. */
export function NameField({ value, placeholder, onChange }: NameFieldProps) {
  return (
    <label className="form-field">
      <span className="form-label">Name</span>
      <TextInput
        autoFocus
        maxLength={40}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

export function GameVersionField() {
  return (
    <div className="form-field">
      <span className="form-label">Game version</span>
      <div className="readonly-field">
        <span>{GAME_VERSION}</span>
        <span className="badge">Only supported version</span>
      </div>
    </div>
  );
}
