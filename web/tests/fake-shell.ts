// A stand-in for the desktop shell's bridge object, for driving the built page in a plain browser.
// `installFakeShell` is serialised into the page (see `fakeShellScript`), so it must not reach for
// anything outside its own body.
import { readFileSync } from "node:fs";
import type { ShellBridge, ShellEvent, ShellWindow, Unlisten } from "../src/bridge/shell";

/** The shell's own drag region script: the fake decides what moves the window as the shell does. */
const DRAG_REGION_SCRIPT = readFileSync(new URL("../../src/shell/drag_region.js", import.meta.url), "utf8");

type WindowOperation = "window:start_dragging" | "window:internal_toggle_maximize";

export interface FakeShellOptions {
  /** Results by command name; a command listed in `failures` rejects with that value instead. */
  results?: Record<string, unknown>;
  failures?: Record<string, unknown>;
  /** Commands that answer only when the test calls `release`, as a host waiting on an outside service. */
  held?: string[];
  maximized?: boolean;
  /** Server files by name, answered to `server_read_file`; an absent name reads as a missing file. */
  files?: Record<string, string>;
}

export type FakeCall = { command: string; args: Record<string, unknown> } | { window: string };

export interface FakeShellControl {
  calls: FakeCall[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  /** Changes a server file's text (null: missing) for the reads that follow. */
  setFile(name: string, text: string | null): void;
  /** Makes a command fail with `failure` from now on. */
  failFrom(command: string, failure: unknown): void;
  /** Answers every waiting call of a held command with `result`, or only the `index`th of them still waiting. */
  release(command: string, result: unknown, index?: number): void;
  /** Like `release`, but the calls fail with `failure`. */
  refuse(command: string, failure: unknown, index?: number): void;
}

declare global {
  interface Window {
    __fakeShell?: FakeShellControl;
  }
}

export function installFakeShell(
  options: FakeShellOptions,
  installDragRegion: (op: (name: WindowOperation) => Promise<void>) => void,
): void {
  const calls: FakeCall[] = [];
  const listeners = new Map<string, Set<(event: ShellEvent) => void>>();
  const resizeHandlers = new Set<() => void>();
  const waiting = new Map<string, { resolve(result: unknown): void; reject(failure: unknown): void }[]>();
  let maximized = options.maximized ?? false;
  const files: Record<string, string | null> = { ...options.files };
  const laterFailures: Record<string, unknown> = {};

  const setMaximized = (value: boolean) => {
    maximized = value;
    // The real window reports the resize after the change, as a separate task.
    setTimeout(() => resizeHandlers.forEach((handler) => handler()), 0);
  };
  const record = (name: string) => calls.push({ window: name });

  /** Takes the waiting calls of a held command out of the queue: all, or only the `index`th. */
  const answerHeld = (command: string, index?: number) => {
    const held = waiting.get(command) ?? [];
    return index === undefined ? held.splice(0) : held.splice(index, 1);
  };

  const shellWindow: ShellWindow = {
    label: "main",
    isMaximized: async () => maximized,
    minimize: async () => void record("minimize"),
    toggleMaximize: async () => {
      record("toggleMaximize");
      setMaximized(!maximized);
    },
    close: async () => void record("close"),
    startDragging: async () => void record("startDragging"),
    internalToggleMaximize: async () => {
      record("internalToggleMaximize");
      setMaximized(!maximized);
    },
    onResized: async (handler) => {
      resizeHandlers.add(handler);
      return () => void resizeHandlers.delete(handler);
    },
  };

  const bridge: ShellBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      if (options.held?.includes(command)) {
        return new Promise((resolve, reject) => waiting.set(command, [...(waiting.get(command) ?? []), { resolve, reject }]));
      }
      if (options.failures && command in options.failures) throw options.failures[command];
      if (command in laterFailures) throw laterFailures[command];
      if (command === "server_read_file") return files[String(args.name)] ?? null;
      return options.results?.[command] ?? null;
    },
    listen: async <T,>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const typed = handler as (event: ShellEvent) => void;
      set.add(typed);
      return () => void set.delete(typed);
    },
    window: shellWindow,
  };
  Object.defineProperty(window, "__KORVANTA__", { value: bridge });

  const operations: Record<WindowOperation, () => Promise<void>> = {
    "window:start_dragging": shellWindow.startDragging,
    "window:internal_toggle_maximize": shellWindow.internalToggleMaximize,
  };
  installDragRegion((name) => operations[name]());

  window.__fakeShell = {
    calls,
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler({ event, payload })),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    setFile: (name, text) => void (files[name] = text),
    failFrom: (command, failure) => void (laterFailures[command] = failure),
    release: (command, result, index) => answerHeld(command, index).forEach((call) => call.resolve(result)),
    refuse: (command, failure, index) => answerHeld(command, index).forEach((call) => call.reject(failure)),
  };
}

/** The init script that installs the fake before any page script runs. */
export function fakeShellScript(options: FakeShellOptions = {}): string {
  return `(${installFakeShell.toString()})(${JSON.stringify(options)}, (${DRAG_REGION_SCRIPT}));`;
}
