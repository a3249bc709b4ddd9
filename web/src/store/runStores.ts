import { create } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { GameRun, GameRunStatus, ServerRun, ServerRunStatus } from "./types";
import { GAME_LOG_LIMIT, SERVER_LOG_LIMIT } from "./vocabulary";

interface RunLog {
  logs: string[];
  logsAppended: number;
}

export interface RunStore<Run extends RunLog> {
  byId: Record<string, Run>;
  patch(id: string, fields: Partial<Run>): void;
  appendLogs(id: string, lines: string[]): void;
  /** The lines the host kept for the run, in place of those the page has. */
  replaceLogs(id: string, lines: string[]): void;
}

// Frozen so that every reader of a missing id gets the same object (stable for selectors).
export const DEFAULT_GAME_RUN: GameRun = Object.freeze({
  status: "idle",
  message: null,
  progress: null,
  error: null,
  logs: [],
  logsAppended: 0,
}) as GameRun;

export const DEFAULT_SERVER_RUN: ServerRun = Object.freeze({
  status: "stopped",
  logs: [],
  logsAppended: 0,
  error: null,
  publicAddress: null,
  pendingShare: null,
  shareError: null,
  runNumber: 0,
}) as ServerRun;

/** `settle` sees each patch, the run before and after it, and may lay more fields over the result. */
function createRunStore<Run extends RunLog>(defaultRun: Run, logLimit: number, settle = (_before: Run, after: Run) => after) {
  return create<RunStore<Run>>()((set) => {
    // Only the changed id's entry and the map are replaced, so readers of other ids keep their objects.
    const update = (id: string, change: (run: Run) => Run) =>
      set((state) => ({ byId: { ...state.byId, [id]: change(state.byId[id] ?? defaultRun) } }));
    return {
      byId: {},
      patch: (id, fields) => update(id, (run) => settle(run, { ...run, ...fields })),
      appendLogs: (id, lines) =>
        update(id, (run) => {
          const logs = run.logs.concat(lines);
          return {
            ...run,
            logs: logs.length > logLimit ? logs.slice(logs.length - logLimit) : logs,
            logsAppended: run.logsAppended + lines.length,
          };
        }),
      // New keys for every line: the lines shown before may not be these.
      replaceLogs: (id, lines) =>
        update(id, (run) => ({
          ...run,
          logs: lines.slice(-logLimit),
          logsAppended: run.logsAppended + run.logs.length + lines.length,
        })),
    };
  });
}

export const useGameRunStore = createRunStore<GameRun>(DEFAULT_GAME_RUN, GAME_LOG_LIMIT);
export const useServerRunStore = createRunStore<ServerRun>(DEFAULT_SERVER_RUN, SERVER_LOG_LIMIT, (before, after) =>
  !isServerBusy(before.status) && isServerBusy(after.status) ? { ...after, runNumber: before.runNumber + 1 } : after,
);

/** A run without its lines; screens that read only this are not drawn again when lines arrive. */
export type RunState<Run> = Omit<Run, keyof RunLog>;

/** The lines a console shows, and the key of the first of them. */
export interface ConsoleLines {
  lines: readonly string[];
  firstKey: number;
}

function withoutLog<Run extends RunLog>({ logs: _logs, logsAppended: _appended, ...state }: Run): RunState<Run> {
  return state;
}

const consoleLines = ({ logs, logsAppended }: RunLog): ConsoleLines => ({
  lines: logs,
  firstKey: logsAppended - logs.length,
});

export function useGameRun(id: string | null | undefined): RunState<GameRun> {
  return useGameRunStore(useShallow((state) => withoutLog((id ? state.byId[id] : undefined) ?? DEFAULT_GAME_RUN)));
}

export function useGameLog(id: string): ConsoleLines {
  return useGameRunStore(useShallow((state) => consoleLines(state.byId[id] ?? DEFAULT_GAME_RUN)));
}

export function useServerRun(id: string): RunState<ServerRun> {
  return useServerRunStore(useShallow((state) => withoutLog(state.byId[id] ?? DEFAULT_SERVER_RUN)));
}

export function useServerLog(id: string): ConsoleLines {
  return useServerRunStore(useShallow((state) => consoleLines(state.byId[id] ?? DEFAULT_SERVER_RUN)));
}

export const isGameBusy = (status: GameRunStatus): boolean => status === "preparing" || status === "running";

export function isServerBusy(status: ServerRunStatus): boolean {
  return status === "preparing" || status === "starting" || status === "running" || status === "stopping";
}

/** Whether the server is still in the run numbered `runNumber`: an answer asked for in a run that
 * has ended since (stopped, failed or started again) is for a server that is no longer there. */
export function isSameRun(id: string, runNumber: number): boolean {
  const run = useServerRunStore.getState().byId[id] ?? DEFAULT_SERVER_RUN;
  return run.runNumber === runNumber && isServerBusy(run.status);
}
