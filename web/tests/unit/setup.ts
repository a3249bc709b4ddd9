// The stores and the bridge only need a window object with local storage; a map stands in for it.
import { beforeEach } from "vitest";

export class MemoryStorage {
  items = new Map<string, string>();
  failWrites: Error | null = null;
  get length() {
    return this.items.size;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw this.failWrites;
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  clear() {
    this.items.clear();
  }
}

const scope = globalThis as unknown as { window: typeof globalThis; localStorage: MemoryStorage };
scope.window = globalThis;
scope.localStorage = new MemoryStorage();

beforeEach(() => {
  scope.localStorage = new MemoryStorage();
  delete (globalThis as { __KORVANTA__?: unknown }).__KORVANTA__;
});
