import { useState } from "react";
import { errorText } from "../../bridge/invoke";
import { serverApi } from "../../api/serverApi";
import type { ServerRecord } from "../../store/types";
import { serverLineClass } from "./consoleLines";
import { useServerLog, useServerRun } from "../../store/runStores";
import { LogConsole } from "../../components/LogConsole";
import { isComposing } from "../../components/composition";

export function ConsoleTab({ server }: { server: ServerRecord }) {
  const { status } = useServerRun(server.id);
  const log = useServerLog(server.id);
  const [command, setCommand] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const accepts = status === "running" || status === "starting";

  const send = () => {
    const typed = command;
    const text = typed.trim();
    if (text === "") return;
    // The field stays open while the server is down, so that typing is never lost: only sending waits.
    setRefused(!accepts);
    if (!accepts) return;
    setError(null);
    serverApi.command(server.id, text).then(
      // The field stays editable while the command travels: it empties only while it still holds
      // what was sent, and an edit made meanwhile stays whole.
      () => setCommand((current) => (current === typed ? "" : current)),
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
          spellCheck={false}
          placeholder={accepts ? "Type a command, e.g. op Steve or say hello" : "Start the server to send commands"}
          onChange={(event) => {
            setCommand(event.target.value);
            setRefused(false);
          }}
          onKeyDown={(event) => {
            // Enter held down sends once, however long the server takes to answer.
            if (event.key === "Enter" && !event.repeat && !isComposing(event)) send();
          }}
        />
      </div>
      {refused && !accepts ? (
        <div className="field-error">Start the server to send commands.</div>
      ) : (
        error && <div className="field-error">{error}</div>
      )}
    </div>
  );
}
