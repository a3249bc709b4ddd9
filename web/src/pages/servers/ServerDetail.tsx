import { Power, ShieldCheck, Square, X, Zap } from "lucide-react";
import { useState } from "react";
import { errorText } from "../../bridge/invoke";
import { serverApi } from "../../api/serverApi";
import { Button, IconButton } from "../../components/controls";
import { classNames } from "../../components/classNames";
import { TileIcon } from "../../components/TileIcon";
import { useAppStore } from "../../store/appStore";
import { isServerBusy, useServerRun, useServerRunStore } from "../../store/runStores";
import type { ServerRecord } from "../../store/types";
import { GAME_VERSION, getServerType, isProxyServerType } from "../../store/vocabulary";
import { ConsoleTab } from "./ConsoleTab";
import { Notice } from "../Notice";
import { countWhitelistKicks } from "./consoleLines";
import { PlayersTab } from "./PlayersTab";
import { PropertiesTab } from "./PropertiesTab";
import { ServerAddresses } from "./ServerAddresses";
import { ServerSettingsTab } from "./ServerSettingsTab";
import { memoryText, SERVER_STATUS_LABELS, StatusDot } from "./serverStatus";

type TabId = "console" | "players" | "properties" | "settings";

const TABS: { id: TabId; label: string; gameServerOnly: boolean }[] = [
  { id: "console", label: "Console", gameServerOnly: false },
  { id: "players", label: "Players", gameServerOnly: true },
  { id: "properties", label: "Properties", gameServerOnly: true },
  { id: "settings", label: "Settings", gameServerOnly: false },
];

/** One server: its head with Start or Stop, its notices, addresses and tabs. Rebuilt per server. */
export function ServerDetail({ server }: { server: ServerRecord }) {
  const run = useServerRun(server.id);
  const javaPath = useAppStore((state) => state.settings.javaPath);
  const updateServer = useAppStore((state) => state.updateServer);
  const [tab, setTab] = useState<TabId>("console");
  const [actionError, setActionError] = useState<string | null>(null);
  const [dismissedKicks, setDismissedKicks] = useState(0);

  const type = getServerType(server.type);
  const proxy = isProxyServerType(server.type);
  const busy = isServerBusy(run.status);
  const kicks = useServerRunStore((state) => (proxy ? 0 : countWhitelistKicks(state.byId[server.id]?.logs ?? [])));
  // A tab that the type does not have (after a switch to a proxy) falls back to the console.
  const shownTab = proxy && TABS.find((row) => row.id === tab)?.gameServerOnly ? "console" : tab;

  const start = () => {
    setActionError(null);
    setDismissedKicks(0);
    const { patch } = useServerRunStore.getState();
    patch(server.id, { status: "preparing", logs: [], error: null, publicAddress: null });
    serverApi.start(server, javaPath).catch((failure) => patch(server.id, { status: "error", error: errorText(failure) }));
  };
  const stopWith = (action: () => Promise<void>) => {
    setActionError(null);
    action().catch((failure) => setActionError(errorText(failure)));
  };
  const turnWhitelistOff = () => {
    updateServer(server.id, { properties: { ...server.properties, "white-list": "false" } });
    if (run.status === "running") serverApi.command(server.id, "whitelist off").catch(() => {});
    setDismissedKicks(kicks);
  };

  const shownError = actionError ?? run.error;
  return (
    <div className="server-detail">
      <div className="server-head">
        <TileIcon id={server.type} image={server.icon} size={48} />
        <div className="server-head-text">
          <div className="server-title">
            <h2 dir="auto">{server.name}</h2>
            <span className={classNames("server-pill", run.status)}>
              <StatusDot status={run.status} />
              {SERVER_STATUS_LABELS[run.status]}
            </span>
          </div>
          <div className="meta-row">
            <span>
              {type.label} {GAME_VERSION}
            </span>
            <span>Port {server.port}</span>
            <span>{memoryText(server.memoryMb)}</span>
          </div>
        </div>
        <div className="server-head-actions">
          {/* One button starts and stops: it keeps the focus while its meaning changes, and a press
              repeated after Start (a double-click, Enter twice) is not taken for Stop. */}
          <Button
            variant={busy ? "secondary" : "primary"}
            meaning={busy ? "stop" : "start"}
            destructive={busy}
            pending={run.status === "stopping"}
            disabled={!busy && (!type.available || (!proxy && !server.eulaAccepted))}
            onClick={busy ? () => stopWith(() => serverApi.stop(server)) : start}
          >
            {busy ? <Square size={12} fill="currentColor" /> : <Zap size={14} />}
            {run.status === "stopping" ? "Stopping..." : busy ? "Stop" : "Start"}
          </Button>
          {busy && (
            <IconButton
              aria-label="Force stop"
              title="Force stop"
              destructive
              onClick={() => stopWith(() => serverApi.kill(server.id))}
            >
              <Power size={15} />
            </IconButton>
          )}
        </div>
      </div>

      {!type.available && (
        <Notice error>
          <span>
            {type.label} has no build for {GAME_VERSION}. Pick another server type in Settings.
          </span>
        </Notice>
      )}
      {!proxy && !server.eulaAccepted && (
        <Notice>
          <span>
            You need to accept the Minecraft EULA before this server can start.{" "}
            <button type="button" className="link" onClick={() => setTab("settings")}>
              Open settings
            </button>
          </span>
        </Notice>
      )}
      {kicks > dismissedKicks && (
        <Notice icon={<ShieldCheck size={14} />}>
          <span className="notice-text">Someone was kicked because they're not on the whitelist.</span>
          <Button variant="primary" size="sm" onClick={turnWhitelistOff}>
            Turn whitelist off
          </Button>
          <Button size="sm" onClick={() => setTab("players")}>
            Add players
          </Button>
          <IconButton className="sm notice-dismiss" aria-label="Dismiss" onClick={() => setDismissedKicks(kicks)}>
            <X size={13} />
          </IconButton>
        </Notice>
      )}
      {shownError && (
        <Notice error>
          <span>{shownError}</span>
        </Notice>
      )}

      <ServerAddresses server={server} />

      <div className="tabs flush" role="tablist">
        {TABS.filter((row) => !(proxy && row.gameServerOnly)).map((row) => (
          <button
            key={row.id}
            type="button"
            role="tab"
            aria-selected={shownTab === row.id}
            className={classNames("tab", shownTab === row.id && "active")}
            onClick={() => setTab(row.id)}
          >
            {row.label}
          </button>
        ))}
      </div>
      {shownTab === "console" && <ConsoleTab server={server} />}
      {shownTab === "players" && <PlayersTab server={server} />}
      {shownTab === "properties" && <PropertiesTab server={server} />}
      {shownTab === "settings" && <ServerSettingsTab server={server} busy={busy} />}
    </div>
  );
}
