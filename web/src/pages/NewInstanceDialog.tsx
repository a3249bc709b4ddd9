import { useState } from "react";
import { useAppStore } from "../store/appStore";
import { GAME_VERSION, LOADERS, loaderLabel } from "../store/vocabulary";
import { CreateDialog, GameVersionField, NameField } from "./CreateDialog";

export function NewInstanceDialog({ onClose }: { onClose(): void }) {
  const createInstance = useAppStore((state) => state.createInstance);
  const [name, setName] = useState("");
  const [loader, setLoader] = useState("fabric");
  const defaultName = `${loaderLabel(loader)} ${GAME_VERSION}`;

  return (
    <CreateDialog
      title="New instance"
      titleId="new-instance-title"
      submitLabel="Create instance"
      onCreate={() => createInstance({ loader, name: name.trim() || defaultName })}
      onClose={onClose}
    >
      <NameField value={name} placeholder={defaultName} onChange={setName} />
      <GameVersionField />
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
    </CreateDialog>
  );
}
