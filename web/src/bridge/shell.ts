// The object the desktop shell injects at document start. This module is the one place that
// describes it; everything else reaches the shell through the helpers below.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface ShellWindow {
  readonly label: string;
  isMaximized(): Promise<boolean>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  internalToggleMaximize(): Promise<void>;
  onResized(handler: () => void): Promise<Unlisten>;
}

export interface ShellBridge {
  /** Resolves with the command's JSON result; rejects with the host's plain failure text. */
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;
  readonly window: ShellWindow;
  /** The Modrinth API address the page searches (the host's endpoint table decides it). */
  readonly modrinthApi?: string;
}

/** Elements carrying this attribute move the window when pressed (the shell handles it). */
export const DRAG_REGION_ATTRIBUTE = "data-korvanta-drag-region";

declare global {
  interface Window {
    __KORVANTA__?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | null {
  return typeof window !== "undefined" && window.__KORVANTA__ ? window.__KORVANTA__ : null;
}

export function isDesktopShell(): boolean {
  return shellBridge() !== null;
}

/** The page's own window, or null outside the desktop shell. */
export function currentWindow(): ShellWindow | null {
  return shellBridge()?.window ?? null;
}

/** Runs a window operation when there is a window; its failures are not shown. */
export function withWindow(operation: (window: ShellWindow) => unknown): void {
  const handle = currentWindow();
  if (!handle) return;
  Promise.resolve()
    .then(() => operation(handle))
    .catch(() => {});
}
