import "@fontsource-variable/inter";
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { shell } from "./bridge";

function Placeholder() {
  const [lanIp, setLanIp] = useState<string>("…");
  const [lines, setLines] = useState<string[]>([]);

  useEffect(() => {
    const bridge = shell();
    if (!bridge) {
      setLanIp("This only works in the desktop app.");
      return;
    }
    bridge
      .invoke("network_info", {})
      .then((info) => setLanIp(String((info as { lanIp: string | null }).lanIp ?? "none")))
      .catch((error) => setLanIp(String(error)));
    const unlisten = bridge.listen("game-log", (event) => {
      const { line } = event.payload as { id: string; line: string };
      setLines((previous) => [...previous.slice(-199), line]);
    });
    return () => void unlisten.then((stop) => stop());
  }, []);

  return (
    <main style={{ fontFamily: "'Inter Variable', sans-serif", padding: 24 }}>
      <h1>Korvanta</h1>
      <p data-testid="lan-ip">LAN address: {lanIp}</p>
      <pre data-testid="game-log">{lines.join("\n")}</pre>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
