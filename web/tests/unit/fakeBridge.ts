import { vi } from "vitest";
import type { ShellBridge, ShellEvent } from "../../src/bridge/shell";

/** A shell bridge whose commands answer from a table and whose events the test emits. */
export function installBridge(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const handlers = new Map<string, ((event: ShellEvent) => void)[]>();
  const invoke = vi.fn(async (name: string, args: Record<string, unknown>) => {
    const answer = answers[name];
    return answer ? answer(args) : null;
  });
  const window = {
    label: "main",
    isMaximized: vi.fn(async () => false),
    minimize: vi.fn(async () => {}),
    toggleMaximize: vi.fn(async () => {}),
    close: vi.fn(async () => {}),
    startDragging: vi.fn(async () => {}),
    internalToggleMaximize: vi.fn(async () => {}),
    onResized: vi.fn(async () => () => {}),
  };
  const bridge: ShellBridge = {
    invoke,
    listen: async (event, handler) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler as (event: ShellEvent) => void]);
      return () => {};
    },
    window,
  };
  (globalThis as unknown as { __KORVANTA__: ShellBridge }).__KORVANTA__ = bridge;
  const emit = (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler({ event, payload }));
  return { invoke, window, emit, listeners: (event: string) => handlers.get(event)?.length ?? 0 };
}
