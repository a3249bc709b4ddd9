// The host's four events, subscribed once per page load and never ended.
import { listenEvent } from "../bridge/invoke";
import { queueLogLine } from "../bridge/logQueue";
import { isDesktopShell, withWindow } from "../bridge/shell";
import { instanceName, useAppStore } from "./appStore";
import { useGameRunStore, useServerRunStore } from "./runStores";
import type { GameStatusPayload, LogLine, ServerStatusPayload, StatusLine } from "./types";

let listeningToServers = false;
let listeningToGames = false;

export function handleServerStatus({ id, status, message, publicAddress }: ServerStatusPayload): void {
  const ended = status === "stopped" || status === "error";
  useServerRunStore.getState().patch(id, {
    status,
    error: status === "error" ? message : null,
    ...(ended ? { publicAddress: null } : publicAddress !== undefined ? { publicAddress } : {}),
  });
}

/**
 * `name` set apart from the English sentence around it: a right-to-left name keeps its own order
 * and leaves the sentence reading left to right after it.
 */
const isolated = (name: string) => `\u2068${name}\u2069`;

export function handleGameStatus({ id, status, message, progress }: GameStatusPayload): void {
  const name = isolated(instanceName(id));
  const { patch } = useGameRunStore.getState();
  const setStatus = (line: StatusLine) => useAppStore.getState().setStatus(line);
  switch (status) {
    case "preparing":
      patch(id, { status, message, progress, error: null });
      setStatus({ tone: "info", text: `${name}: ${message ?? "Preparing"}...` });
      break;
    case "running": {
      // Only a launch this page saw begin minimises: a page loaded afresh is told again of a game
      // that was already running.
      const launched = useGameRunStore.getState().byId[id]?.status === "preparing";
      patch(id, { status, message: null, progress: null });
      setStatus({ tone: "info", text: `Playing ${name}` });
      if (launched && useAppStore.getState().settings.closeOnLaunch) {
        withWindow((window) => window.minimize());
      }
      break;
    }
    case "exited":
      patch(id, { status, message: null, progress: null, error: message });
      setStatus(message == null ? { tone: "idle", text: "Ready" } : { tone: "error", text: `${name}: ${message}` });
      break;
    case "error":
      patch(id, { status, message: null, progress: null, error: message });
      setStatus({ tone: "error", text: `${name}: ${message ?? "Launch failed"}` });
      break;
  }
}

export function listenServerEvents(): void {
  if (listeningToServers || !isDesktopShell()) return;
  listeningToServers = true;
  void listenEvent<LogLine>("server-log", ({ id, line }) => queueLogLine("server", id, line));
  void listenEvent<ServerStatusPayload>("server-status", handleServerStatus);
}

export function listenGameEvents(): void {
  if (listeningToGames || !isDesktopShell()) return;
  listeningToGames = true;
  void listenEvent<LogLine>("game-log", ({ id, line }) => queueLogLine("game", id, line));
  void listenEvent<GameStatusPayload>("game-status", handleGameStatus);
}
