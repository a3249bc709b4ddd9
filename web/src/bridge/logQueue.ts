// Console lines arrive one event each; the run stores take them in batches so that a burst of
// output costs one store update per id every LOG_FLUSH_DELAY instead of one per line. A hidden
// page's timers may wait far longer than that, so a batch keeps at most what a console keeps.
import { useGameRunStore, useServerRunStore } from "../store/runStores";
import { GAME_LOG_LIMIT, SERVER_LOG_LIMIT } from "../store/vocabulary";

export const LOG_FLUSH_DELAY = 80;

export type LogFamily = "game" | "server";

interface LogQueue {
  buffer: Map<string, string[]>;
  /** The lines a console keeps; older lines of a batch would only be dropped by the store. */
  limit: number;
  timer: ReturnType<typeof setTimeout> | null;
  appendLogs: () => (id: string, lines: string[]) => void;
  replaceLogs: () => (id: string, lines: string[]) => void;
}

const queues: Record<LogFamily, LogQueue> = {
  game: {
    buffer: new Map(),
    limit: GAME_LOG_LIMIT,
    timer: null,
    appendLogs: () => useGameRunStore.getState().appendLogs,
    replaceLogs: () => useGameRunStore.getState().replaceLogs,
  },
  server: {
    buffer: new Map(),
    limit: SERVER_LOG_LIMIT,
    timer: null,
    appendLogs: () => useServerRunStore.getState().appendLogs,
    replaceLogs: () => useServerRunStore.getState().replaceLogs,
  },
};

function flush(queue: LogQueue): void {
  queue.timer = null;
  const batches = queue.buffer;
  queue.buffer = new Map();
  const appendLogs = queue.appendLogs();
  for (const [id, lines] of batches) appendLogs(id, lines);
}

export function queueLogLine(family: LogFamily, id: string, line: string): void {
  const queue = queues[family];
  const lines = queue.buffer.get(id);
  if (!lines) queue.buffer.set(id, [line]);
  else if (lines.push(line) >= 2 * queue.limit) lines.splice(0, lines.length - queue.limit);
  if (queue.timer === null) queue.timer = setTimeout(() => flush(queue), LOG_FLUSH_DELAY);
}

/**
 * The lines the host kept of a run's console, for a page loaded afresh: they hold every line sent
 * before them, those still waiting here included, so they take the place of all of them.
 */
export function replaceLogLines(family: LogFamily, id: string, lines: string[]): void {
  const queue = queues[family];
  queue.buffer.delete(id);
  queue.replaceLogs()(id, lines);
}
