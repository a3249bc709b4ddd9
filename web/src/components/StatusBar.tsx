import { useAppStore } from "../store/appStore";
import { GAME_VERSION } from "../store/vocabulary";

export function StatusBar() {
  const status = useAppStore((state) => state.status);
  return (
    <footer className="statusbar">
      <span className={`status-dot ${status.tone}`} />
      <span className="status-text" title={status.text}>
        {status.text}
      </span>
      <span className="statusbar-right">Game {GAME_VERSION}</span>
      <span className="statusbar-right">Korvanta 0.1.0</span>
    </footer>
  );
}
