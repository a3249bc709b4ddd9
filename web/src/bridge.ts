// The object the desktop shell injects at document start.
export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KORVANTA__?: ShellBridge;
  }
}

export const shell = (): ShellBridge | undefined => window.__KORVANTA__;
