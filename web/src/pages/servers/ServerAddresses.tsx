import { Globe } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText } from "../../bridge/invoke";
import { serverApi } from "../../api/serverApi";
import { Button, PressButton } from "../../components/controls";
import { classNames } from "../../components/classNames";
import { isSameRun, useServerRun, useServerRunStore } from "../../store/runStores";
import type { PendingShare, ServerRecord } from "../../store/types";
import { CopyValue } from "./CopyValue";
import { Notice } from "../Notice";
import { getLanIp } from "./serverFiles";
import { TUNNEL_RELAY_HOST } from "../externalLinks";

function useLanIp(): string | null {
  const [lanIp, setLanIp] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void getLanIp().then((ip) => current && setLanIp(ip));
    return () => {
      current = false;
    };
  }, []);
  return lanIp;
}

/** Where players reach the server: this PC, the LAN, and a public address when shared. */
export function ServerAddresses({ server }: { server: ServerRecord }) {
  const run = useServerRun(server.id);
  const lanIp = useLanIp();
  const running = run.status === "running";
  const shared = run.publicAddress;
  const pending = run.pendingShare?.runNumber === run.runNumber ? run.pendingShare.action : null;
  const patchRun = useServerRunStore.getState().patch;

  /** Marks `action` pending for the run; answers the function that ends this mark, and only this one. */
  const markPending = (action: PendingShare["action"]) => {
    const mark: PendingShare = { action, runNumber: run.runNumber };
    patchRun(server.id, { pendingShare: mark });
    return () => {
      if (useServerRunStore.getState().byId[server.id]?.pendingShare === mark) patchRun(server.id, { pendingShare: null });
    };
  };

  const share = (kind: "upnp" | "tunnel") => {
    const settled = markPending(kind);
    patchRun(server.id, { shareError: null });
    // The host closes a share with the run it was opened for: an answer that arrives once that run
    // has ended names an address that no longer leads anywhere, and a failure no longer matters.
    const runNumber = run.runNumber;
    (kind === "upnp" ? serverApi.upnp : serverApi.tunnel)(server.id, server.port)
      .then(
        (answer) => {
          if (isSameRun(server.id, runNumber))
            patchRun(server.id, { publicAddress: { kind, address: answer.address, warning: answer.warning } });
        },
        (failure) => {
          if (isSameRun(server.id, runNumber)) patchRun(server.id, { shareError: errorText(failure) });
        },
      )
      .finally(settled);
  };
  const stopSharing = () => {
    if (!shared) return;
    const settled = markPending("stop");
    // Whatever the host answers, the address is no longer offered; a newer one made meanwhile stays.
    (shared.kind === "upnp" ? serverApi.upnpStop : serverApi.tunnelStop)(server.id)
      .catch(() => {})
      .finally(() => {
        if (useServerRunStore.getState().byId[server.id]?.publicAddress === shared) patchRun(server.id, { publicAddress: null });
        settled();
      });
  };

  const notice = run.shareError ?? shared?.warning ?? null;
  return (
    <div className="server-addresses">
      <div className="address-card">
        <div className="address-label">This PC</div>
        <CopyValue text={`localhost:${server.port}`} />
      </div>
      <div className="address-card">
        <div className="address-label">Same Wi-Fi / LAN</div>
        {lanIp ? <CopyValue text={`${lanIp}:${server.port}`} /> : <span className="address-none">Not connected</span>}
      </div>
      <div className={classNames("address-card public", shared && "shared")}>
        <div className="address-label">
          <Globe size={12} />
          Public
          {shared && <span className="address-badge">{shared.kind === "upnp" ? "UPnP" : "Tunnel"}</span>}
        </div>
        {shared ? (
          <>
            <CopyValue text={shared.address} />
            <PressButton className="link small" destructive pending={pending !== null} onClick={stopSharing}>
              Stop sharing
            </PressButton>
          </>
        ) : (
          <>
            <div className="address-actions">
              <Button
                variant="primary"
                size="sm"
                disabled={!running}
                pending={pending !== null}
                title="Forward the port on your router (real public IP)"
                onClick={() => share("upnp")}
              >
                {pending === "upnp" ? "Opening..." : "Open port"}
              </Button>
              <Button
                size="sm"
                disabled={!running}
                pending={pending !== null}
                title={`Route through ${TUNNEL_RELAY_HOST} (works without router access)`}
                onClick={() => share("tunnel")}
              >
                {pending === "tunnel" ? "Connecting..." : "Use tunnel"}
              </Button>
            </div>
            {!running && <span className="address-hint">Start the server to get a public address.</span>}
          </>
        )}
      </div>
      {notice && (
        <div className="address-notice">
          <Notice>
            <span>{notice}</span>
          </Notice>
        </div>
      )}
    </div>
  );
}
