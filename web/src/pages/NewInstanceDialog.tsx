import { useState } from "react";
import { Button, TextInput } from "../components/controls";
import { Dialog } from "../components/Dialog";
import { useAppStore } from "../store/appStore";
import { GAME_VERSION, LOADERS, loaderLabel } from "../store/vocabulary";

export function NewInstanceDialog({ onClose }: { onClose(): void }) {
  const createInstance = useAppStore((state) => state.createInstance);
  const [name, setName] = useState("");
  const [loader, setLoader] = useState("fabric");
  const defaultName = `${loaderLabel(loader)} ${GAME_VERSION}`;

  return (
    <Dialog title="New instance" titleId="new-instance-title" onClose={onClose}>
      <form
        aria-labelledby="new-instance-title"
        onSubmit={(event) => {
          event.preventDefault();
          createInstance({ loader, name: name.trim() || defaultName });
          onClose();
        }}
      >
        <div className="dialog-body">
          <label className="form-field">
            <span className="form-label">Name</span>
            <TextInput
              autoFocus
              maxLength={40}
              placeholder={defaultName}
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          </label>
          <div className="form-field">
            <span className="form-label">Game version</span>
            <div className="readonly-field">
              <span>{GAME_VERSION}</span>
              <span className="badge">Only supported version</span>
            </div>
          </div>
          <div className="form-field">
            <span className="form-label">Mod loader</span>
            <div className="segmented" role="group" aria-label="Mod loader">
              {LOADERS.map((row) => (
                <button
                  key={row.id}
                  type="button"
                  aria-pressed={row.id === loader}
                  onClick={() => setLoader(row.id)}
                >
                  {row.label}
                </button>
              ))}
            </div>
          </div>
        </div>
        <div className="dialog-footer">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" type="submit">
            Create instance
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
