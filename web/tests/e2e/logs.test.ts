import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe("console lines", () => {
  it("reach the run stores in batches, one update per id, in arrival order", async () => {
    const { context, page } = await openPage(browser, inject("harnessUrl"), { shell: {} });
    await expect.poll(() => page.evaluate(() => window.__fakeShell!.listenerCount("game-log"))).toBe(1);

    await page.evaluate(() => {
      for (let i = 1; i <= 500; i++) {
        window.__fakeShell!.emit("game-log", { id: i % 5 === 0 ? "b" : "a", line: `line ${i}` });
        if (i % 100 === 0) window.__fakeShell!.emit("server-log", { id: "s", line: `server ${i}` });
      }
    });
    const updates = () => page.evaluate(() => (window as unknown as { __storeUpdates: unknown[] }).__storeUpdates);
    await expect.poll(updates).toHaveLength(3);
    expect(await updates()).toEqual([
      { family: "game", changes: [{ id: "a", lines: 400 }] },
      { family: "game", changes: [{ id: "b", lines: 100 }] },
      { family: "server", changes: [{ id: "s", lines: 5 }] },
    ]);
    const logs = await page.evaluate(() => (window as unknown as { __gameLogs(id: string): string[] }).__gameLogs("b"));
    expect(logs.slice(0, 3)).toEqual(["line 5", "line 10", "line 15"]);

    // A line after the flush starts a batch of its own.
    await page.evaluate(() => window.__fakeShell!.emit("game-log", { id: "a", line: "late" }));
    await expect.poll(updates).toHaveLength(4);
    await context.close();
  });
});
