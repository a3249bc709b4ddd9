import { create } from "zustand";
import type { GameRun, GameRunStatus, ServerRun, ServerRunStatus } from "./types";
import { GAME_LOG_LIMIT, SERVER_LOG_LIMIT } from "./vocabulary";

export interface RunStore<Run extends { logs: string[] }> {
  byId: Record<string, Run>;
  patch(id: string, fields: Partial<Run>): void;
  appendLogs(id: string, lines: string[]): void;
}

// Frozen so that every reader of a missing id gets the same object (stable for selectors).
export const DEFAULT_GAME_RUN: GameRun = Object.freeze({
  status: "idle",
  message: null,
  progress: null,
  error: null,
  logs: [],
}) as GameRun;

export const DEFAULT_SERVER_RUN: ServerRun = Object.freeze({
  status: "stopped",
  logs: [],
  error: null,
  publicAddress: null,
}) as ServerRun;

function createRunStore<Run extends { logs: string[] }>(defaultRun: Run, logLimit: number) {
  return create<RunStore<Run>>()((set) => {
    // Only the changed id's entry and the map are replaced, so readers of other ids keep their objects.
    const update = (id: string, change: (run: Run) => Run) =>
      set((state) => ({ byId: { ...state.byId, [id]: change(state.byId[id] ?? defaultRun) } }));
    return {
      byId: {},
      patch: (id, fields) => update(id, (run) => ({ ...run, ...fields })),
      appendLogs: (id, lines) =>
        update(id, (run) => {
          const logs = run.logs.concat(lines);
          return { ...run, logs: logs.length > logLimit ? logs.slice(logs.length - logLimit) : logs };
        }),
    };
  });
}

export const useGameRunStore = createRunStore<GameRun>(DEFAULT_GAME_RUN, GAME_LOG_LIMIT);
export const useServerRunStore = createRunStore<ServerRun>(DEFAULT_SERVER_RUN, SERVER_LOG_LIMIT);

export function useGameRun(id: string | null | undefined): GameRun {
  return useGameRunStore((state) => (id ? state.byId[id] : undefined) ?? DEFAULT_GAME_RUN);
}


export const isGameBusy = (status: GameRunStatus): boolean => status === "preparing" || status === "running";

export const isServerBusy = (status: ServerRunStatus): boolean =>
  status === "preparing" || status === "starting" || status === "running" || status === "stopping";
