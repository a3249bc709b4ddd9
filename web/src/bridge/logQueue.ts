// Console lines arrive one event each; the run stores take them in batches so that a burst of
// output costs one store update per id every LOG_FLUSH_DELAY instead of one per line.
import { useGameRunStore, useServerRunStore } from "../store/runStores";

export const LOG_FLUSH_DELAY = 80;

export type LogFamily = "game" | "server";

interface LogQueue {
  buffer: Map<string, string[]>;
  timer: ReturnType<typeof setTimeout> | null;
  appendLogs: () => (id: string, lines: string[]) => void;
}

const queues: Record<LogFamily, LogQueue> = {
  game: { buffer: new Map(), timer: null, appendLogs: () => useGameRunStore.getState().appendLogs },
  server: { buffer: new Map(), timer: null, appendLogs: () => useServerRunStore.getState().appendLogs },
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
  if (lines) lines.push(line);
  else queue.buffer.set(id, [line]);
  if (queue.timer === null) queue.timer = setTimeout(() => flush(queue), LOG_FLUSH_DELAY);
}
