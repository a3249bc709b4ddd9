import { shellBridge, type ShellEvent, type Unlisten } from "./shell";

export const OUTSIDE_SHELL_TEXT = "This only works in the desktop app.";
export const SERVERS_OUTSIDE_SHELL_TEXT = "Servers only work in the desktop app.";

/** Turns any failure into the one text the page shows. */
export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  return "Something went wrong.";
}

async function invokeOrFail<T>(outsideText: string, name: string, args: Record<string, unknown>): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(outsideText);
  try {
    return (await bridge.invoke(name, args)) as T;
  } catch (failure) {
    // Callers read only `message`, so the host's text reaches the screen unchanged.
    throw new Error(errorText(failure));
  }
}

export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeOrFail<T>(OUTSIDE_SHELL_TEXT, name, args);
}

export function invokeServerCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeOrFail<T>(SERVERS_OUTSIDE_SHELL_TEXT, name, args);
}

/** Subscribes to a host event emitted to any target; null outside the desktop shell. */
export function listenEvent<T>(name: string, handler: (payload: T) => void): Promise<Unlisten> | null {
  const bridge = shellBridge();
  if (!bridge) return null;
  return bridge.listen<T>(name, (event: ShellEvent<T>) => handler(event.payload));
}
