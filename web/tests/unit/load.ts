import { vi } from "vitest";

/** Evaluates the page's modules afresh, as a page load does, after storing `record` under the key. */
export async function freshPage(record?: string) {
  if (record !== undefined) window.localStorage.setItem("korvanta", record);
  vi.resetModules();
  const app = await import("../../src/store/appStore");
  const runs = await import("../../src/store/runStores");
  const account = await import("../../src/store/accountStore");
  const events = await import("../../src/store/events");
  const logQueue = await import("../../src/bridge/logQueue");
  const accountApi = await import("../../src/api/accountApi");
  return { ...app, ...runs, ...account, ...events, ...logQueue, ...accountApi };
}

export const storedRecord = () => JSON.parse(window.localStorage.getItem("korvanta") ?? "null");
