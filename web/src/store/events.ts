// The host's events, subscribed once per page load and never ended. The host is the page's state of
// record: as the page begins to listen to an event, the host hands it what it keeps of it (the live
// runs' states, shares and console tails, each ended run's final state and last lines, the account,
// the sign-in under way), then each change. A replayed state is taken as the live one was; only a
// change this page saw happen acts on the window.
import { listenEvent } from "../bridge/invoke";
import { queueLogLine, replaceLogLines } from "../bridge/logQueue";
import { isDesktopShell, withWindow } from "../bridge/shell";
import { instanceName, useAppStore } from "./appStore";
import { useAccountStore } from "./accountStore";
import { DEFAULT_SERVER_RUN, useGameRunStore, useServerRunStore } from "./runStores";
import type {
  Account,
  GameStatusPayload,
  LogLine,
  LogTail,
  ServerSharePayload,
  ServerStatusPayload,
  SignInState,
  StatusLine,
} from "./types";

let listeningToServers = false;
let listeningToGames = false;
let listeningToAccount = false;

export function handleServerStatus({ id, status, message }: ServerStatusPayload): void {
  const ended = status === "stopped" || status === "error";
  useServerRunStore.getState().patch(id, {
    status,
    error: status === "error" ? message : null,
    ...(ended ? { publicAddress: null, pendingShare: null, shareError: null } : {}),
  });
}

export function handleServerShare({ id, pending, publicAddress, error }: ServerSharePayload): void {
  const { byId, patch } = useServerRunStore.getState();
  const { runNumber } = byId[id] ?? DEFAULT_SERVER_RUN;
  patch(id, { publicAddress, pendingShare: pending ? { action: pending, runNumber } : null, shareError: error });
}

/** A sign-in the host still runs, or has ended with a failure, is shown in its dialog. */
export function handleSignIn(signIn: SignInState | null): void {
  const account = useAccountStore.getState();
  account.setSignIn(signIn);
  if (signIn && !account.signInOpen) account.openSignIn();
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
  void listenEvent<ServerSharePayload>("server-share", handleServerShare);
  void listenEvent<LogTail>("server-log-tail", ({ id, lines }) => replaceLogLines("server", id, lines));
}

export function listenGameEvents(): void {
  if (listeningToGames || !isDesktopShell()) return;
  listeningToGames = true;
  void listenEvent<LogLine>("game-log", ({ id, line }) => queueLogLine("game", id, line));
  void listenEvent<GameStatusPayload>("game-status", handleGameStatus);
  void listenEvent<LogTail>("game-log-tail", ({ id, lines }) => replaceLogLines("game", id, lines));
}

export function listenAccountEvents(): void {
  if (listeningToAccount || !isDesktopShell()) return;
  listeningToAccount = true;
  void listenEvent<Account | null>("account", (account) => useAccountStore.getState().hearAccount(account));
  void listenEvent<SignInState | null>("sign-in", handleSignIn);
}
