import { useLayoutEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/invoke";
import { serverApi } from "../../api/serverApi";
import type { ServerRecord } from "../../store/types";
import { serverLineClass } from "./consoleLines";
import { useServerRun } from "./serverStatus";

// Closer to the end than this counts as "at the end": the console keeps following new output.
const FOLLOW_DISTANCE = 24;

export function ConsoleTab({ server }: { server: ServerRecord }) {
  const { logs, status } = useServerRun(server.id);
  const [command, setCommand] = useState("");
  const [error, setError] = useState<string | null>(null);
  const follow = useRef(true);
  const box = useRef<HTMLDivElement>(null);
  const accepts = status === "running" || status === "starting";

  useLayoutEffect(() => {
    const element = box.current;
    if (element && follow.current) element.scrollTop = element.scrollHeight;
  }, [logs]);

  const send = () => {
    const text = command.trim();
    if (text === "") return;
    setError(null);
    serverApi.command(server.id, text).then(
      () => setCommand(""),
      (failure) => setError(errorText(failure)),
    );
  };

  return (
    <div className="server-console">
      <div
        ref={box}
        className="console"
        onScroll={(event) => {
          const element = event.currentTarget;
          follow.current = element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_DISTANCE;
        }}
      >
        {logs.length === 0 ? (
          <div className="console-empty">Server output will appear here.</div>
        ) : (
          logs.map((line, index) => (
            <div key={index} className={serverLineClass(line)}>
              {line}
            </div>
          ))
        )}
      </div>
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
