import { useState } from "react";
import { useAppStore } from "../../store/appStore";
import { getServerType, isProxyServerType } from "../../store/vocabulary";
import { CreateDialog, GameVersionField, NameField } from "../CreateDialog";
import { EULA_SHORT_LINK } from "../externalLinks";
import { TypePicker } from "./TypePicker";

export function NewServerDialog({ onClose }: { onClose(): void }) {
  const createServer = useAppStore((state) => state.createServer);
  const [name, setName] = useState("");
  const [type, setType] = useState("paper");
  const [eulaAccepted, setEulaAccepted] = useState(false);
  const label = getServerType(type).label;
  const defaultName = `${label} server`;

  return (
    <CreateDialog
      title="New server"
      titleId="new-server-title"
      wide
      submitLabel={`Create ${label} server`}
      // The box's state goes along even while a proxy hides it.
      onCreate={() => createServer({ name: name.trim() || defaultName, type, eulaAccepted })}
      onClose={onClose}
    >
      <div className="dialog-row">
        <NameField value={name} placeholder={defaultName} onChange={setName} />
        <GameVersionField />
      </div>
      <div className="form-field">
        <span className="form-label">Server software</span>
        <div className="dialog-scroll">
          <TypePicker value={type} onChange={setType} />
        </div>
      </div>
      {!isProxyServerType(type) && (
        <label className="checkbox">
          <input type="checkbox" checked={eulaAccepted} onChange={(event) => setEulaAccepted(event.target.checked)} />
          I agree to the Minecraft EULA ({EULA_SHORT_LINK})
        </label>
      )}
    </CreateDialog>
  );
}
