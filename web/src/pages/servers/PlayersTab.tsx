import { Ban, Crown, ShieldCheck, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../bridge/invoke";
import { serverApi } from "../../api/serverApi";
import { Button, IconButton, Switch, TextInput } from "../../components/controls";
import { useAppStore } from "../../store/appStore";
import type { ServerRecord } from "../../store/types";
import { INVALID_PLAYER_NAME_TEXT, parsePlayerList, PLAYER_NAME_PATTERN, type PlayerEntry } from "./players";
import { parseServerProperties, propertySchema, shownPropertyValue } from "./properties";
import { useServerFile } from "./serverFiles";
import { useServerRun } from "../../store/runStores";

// The server writes its list files a moment after it answers the command.
export const LIST_REREAD_DELAY_MS = 700;

const WHITELIST_ROW = propertySchema[0].props.find((row) => row.key === "white-list")!;

interface PlayerListProps {
  title: string;
  emptyText: string;
  entries: PlayerEntry[];
  online: boolean;
  detail(entry: PlayerEntry): string | undefined;
  onRemove(name: string): void;
}

function PlayerList({ title, emptyText, entries, online, detail, onRemove }: PlayerListProps) {
  return (
    <div className="player-list" aria-label={title}>
      <div className="player-list-head">
        {title}
        <span className="player-list-count">{entries.length}</span>
      </div>
      {entries.length === 0 ? (
        <div className="player-list-empty">{emptyText}</div>
      ) : (
        entries.map((entry) => {
          const text = detail(entry);
          return (
            <div key={entry.uuid ?? entry.name} className="player-row">
              <span className="player-avatar">{entry.name.charAt(0).toUpperCase()}</span>
              <span className="player-text">
                <span className="player-name" dir="auto" title={entry.name}>
                  {entry.name}
                </span>
                {text && (
                  <span className="player-detail" title={text}>
                    {text}
                  </span>
                )}
              </span>
              <IconButton
                className="sm"
                aria-label={`Remove ${entry.name}`}
                title={online ? "Remove" : "Start the server to remove"}
                disabled={!online}
                destructive
                onClick={() => onRemove(entry.name)}
              >
                <X size={13} />
              </IconButton>
            </div>
          );
        })
      )}
    </div>
  );
}

/** Who may play: the whitelist switch, console commands for the lists, and the lists as the server keeps them. */
export function PlayersTab({ server }: { server: ServerRecord }) {
  const { status } = useServerRun(server.id);
  const updateServer = useAppStore((state) => state.updateServer);
  const online = status === "running";
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);

  const [propertiesText] = useServerFile(server.id, "server.properties", status);
  const [whitelistText, reloadWhitelist] = useServerFile(server.id, "whitelist.json", status);
  const [opsText, reloadOps] = useServerFile(server.id, "ops.json", status);
  const [bansText, reloadBans] = useServerFile(server.id, "banned-players.json", status);
  const properties = useMemo(() => parseServerProperties(propertiesText), [propertiesText]);
  const whitelistOn = shownPropertyValue(server, properties, WHITELIST_ROW) === "true";

  const rereadTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(rereadTimer.current), []);

  const send = (command: string) => {
    setError(null);
    serverApi.command(server.id, command).then(
      () => {
        clearTimeout(rereadTimer.current);
        rereadTimer.current = setTimeout(() => {
          reloadWhitelist();
          reloadOps();
          reloadBans();
        }, LIST_REREAD_DELAY_MS);
      },
      (failure) => setError(errorText(failure)),
    );
  };

  const setWhitelist = (on: boolean) => {
    updateServer(server.id, { properties: { ...server.properties, "white-list": on ? "true" : "false" } });
    if (online) send(`whitelist ${on ? "on" : "off"}`);
  };

  const addWith = (verb: string) => {
    const player = name.trim();
    if (!PLAYER_NAME_PATTERN.test(player)) {
      setError(INVALID_PLAYER_NAME_TEXT);
      return;
    }
    setName("");
    send(`${verb} ${player}`);
  };

  return (
    <div className="players-tab">
      <div className="whitelist-bar">
        <Switch label="Whitelist" checked={whitelistOn} onChange={setWhitelist} />
        <div>
          <div className="whitelist-title">Whitelist {whitelistOn ? "on" : "off"}</div>
          <div className="field-hint">
            {whitelistOn ? "Only players on the list below can join." : "Anyone with the address can join."}
          </div>
        </div>
      </div>
      <div>
        <form
          className="player-form"
          onSubmit={(event) => {
            event.preventDefault();
            addWith("whitelist add");
          }}
        >
          <TextInput
            aria-label="Player name"
            placeholder="Player name"
            maxLength={16}
            value={name}
            disabled={!online}
            onChange={(event) => setName(event.target.value)}
          />
          <Button variant="primary" type="submit" disabled={!online}>
            <ShieldCheck size={14} />
            Whitelist
          </Button>
          <Button disabled={!online} onClick={() => addWith("op")}>
            <Crown size={14} />
            Make operator
          </Button>
          <Button variant="danger" destructive disabled={!online} onClick={() => addWith("ban")}>
            <Ban size={14} />
            Ban
          </Button>
        </form>
        {!online && (
          <div className="players-hint">
            Start the server to add or remove players. Lists below are read from the server folder.
          </div>
        )}
        {error && <div className="field-error">{error}</div>}
      </div>
      <div className="player-lists">
        <PlayerList
          title="Whitelist"
          emptyText="Nobody is whitelisted."
          entries={parsePlayerList(whitelistText)}
          online={online}
          detail={() => undefined}
          onRemove={(player) => send(`whitelist remove ${player}`)}
        />
        <PlayerList
          title="Operators"
          emptyText="No operators."
          entries={parsePlayerList(opsText)}
          online={online}
          detail={(entry) => (entry.level ? `Level ${entry.level}` : undefined)}
          onRemove={(player) => send(`deop ${player}`)}
        />
        <PlayerList
          title="Banned"
          emptyText="Nobody is banned."
          entries={parsePlayerList(bansText)}
          online={online}
          detail={(entry) => entry.reason}
          onRemove={(player) => send(`pardon ${player}`)}
        />
      </div>
    </div>
  );
}
