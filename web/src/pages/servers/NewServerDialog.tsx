import { useState } from "react";
import { Button, TextInput } from "../../components/controls";
import { Dialog } from "../../components/Dialog";
import { useAppStore } from "../../store/appStore";
import { GAME_VERSION, getServerType, isProxyServerType } from "../../store/vocabulary";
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
    <Dialog title="New server" titleId="new-server-title" wide onClose={onClose}>
      <form
        aria-labelledby="new-server-title"
        onSubmit={(event) => {
          event.preventDefault();
          // The box's state goes along even while a proxy hides it.
          createServer({ name: name.trim() || defaultName, type, eulaAccepted });
          onClose();
        }}
      >
        <div className="dialog-body">
          <div className="dialog-row">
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
                <span className="mono">{GAME_VERSION}</span>
                <span className="badge">Only supported version</span>
              </div>
            </div>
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
        </div>
        <div className="dialog-footer">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" type="submit">
            Create {label} server
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
