import { Plus, Server } from "lucide-react";
import { useState } from "react";
import { Button, EmptyState } from "../../components/controls";
import { classNames } from "../../components/classNames";
import { TileIcon } from "../../components/TileIcon";
import { useAppStore } from "../../store/appStore";
import type { ServerRecord } from "../../store/types";
import { GAME_VERSION, getServerType } from "../../store/vocabulary";
import { PageHeader } from "../PageHeader";
import "./servers.css";
import { NewServerDialog } from "./NewServerDialog";
import { ServerDetail } from "./ServerDetail";
import { SERVER_STATUS_LABELS, StatusDot } from "./serverStatus";
import { useServerRun } from "../../store/runStores";

function ServerListItem({ server, shown }: { server: ServerRecord; shown: boolean }) {
  const selectServer = useAppStore((state) => state.selectServer);
  const { status } = useServerRun(server.id);
  return (
    <button
      type="button"
      className={classNames("server-item", shown && "active")}
      onClick={() => selectServer(server.id)}
    >
      <TileIcon id={server.type} image={server.icon} size={32} />
      <span className="server-item-text">
        <span className="server-item-name" dir="auto">{server.name}</span>
        <span className="server-item-meta">
          <StatusDot status={status} />
          {SERVER_STATUS_LABELS[status]}
          <span>·</span>
          {getServerType(server.type).label}
        </span>
      </span>
    </button>
  );
}

export function ServersPage() {
  const servers = useAppStore((state) => state.servers);
  const selectedServerId = useAppStore((state) => state.selectedServerId);
  const [dialogOpen, setDialogOpen] = useState(false);
  const open = () => setDialogOpen(true);
  // The fallback shows the first server without changing the stored selection.
  const shown = servers.find((server) => server.id === selectedServerId) ?? servers[0];

  return (
    <>
      <PageHeader
        title="Servers"
        meta={<span>Host a {GAME_VERSION} server on this PC and share it with friends</span>}
        actions={
          <Button variant="primary" onClick={open}>
            <Plus size={14} />
            New server
          </Button>
        }
      />
      <div className="page-body">
        {shown ? (
          <div className="servers-layout">
            <nav className="server-list" aria-label="Servers">
              {servers.map((server) => (
                <ServerListItem key={server.id} server={server} shown={server.id === shown.id} />
              ))}
            </nav>
            <ServerDetail key={shown.id} server={shown} />
          </div>
        ) : (
          <EmptyState
            icon={<Server size={24} strokeWidth={1.5} />}
            title="No servers yet"
            text="Pick any server type (Paper, Purpur, Fabric, Forge and more). Korvanta downloads it and Java for you, runs it here, and can give it a public address."
            action={
              <Button variant="primary" onClick={open}>
                Create server
              </Button>
            }
          />
        )}
      </div>
      {dialogOpen && <NewServerDialog onClose={() => setDialogOpen(false)} />}
    </>
  );
}
