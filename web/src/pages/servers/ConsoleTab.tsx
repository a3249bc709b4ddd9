import { useState } from "react";
import { errorText } from "../../bridge/invoke";
import { serverApi } from "../../api/serverApi";
import type { ServerRecord } from "../../store/types";
import { serverLineClass } from "./consoleLines";
import { useServerLog, useServerRun } from "../../store/runStores";
import { LogConsole } from "../../components/LogConsole";

/** The field's text once `sent` went out: text typed after it stays; a field rewritten since is left alone. */
function withoutSent(current: string, sent: string): string {
  return current.startsWith(sent) ? current.slice(sent.length) : current;
}

export function ConsoleTab({ server }: { server: ServerRecord }) {
  const { status } = useServerRun(server.id);
  const log = useServerLog(server.id);
  const [command, setCommand] = useState("");
  const [error, setError] = useState<string | null>(null);
  const accepts = status === "running" || status === "starting";

  const send = () => {
    const typed = command;
    const text = typed.trim();
    if (text === "") return;
    setError(null);
    serverApi.command(server.id, text).then(
      // The field stays editable while the command travels: only what was sent leaves it.
      () => setCommand((current) => withoutSent(current, typed)),
      (failure) => setError(errorText(failure)),
    );
  };

  return (
    <div className="server-console">
      <LogConsole {...log} follow="at-end" lineClass={serverLineClass} emptyText="Server output will appear here." />
      <div className="console-input">
        <span className="console-prompt">&gt;</span>
        <input
          aria-label="Server command"
          value={command}
          disabled={!accepts}
          spellCheck={false}
          placeholder={accepts ? "Type a command, e.g. op Steve or say hello" : "Start the server to send commands"}
          onChange={(event) => setCommand(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") send();
          }}
        />
      </div>
      {error && <div className="field-error">{error}</div>}
    </div>
  );
}
