// The consoles under many lines: what they draw, how they scroll, and what a closed one costs.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { emptyInstance, launchBrowser, openPage, recordOf } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const SERVER = {
  id: "s1", name: "Castle", type: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true, createdAt: 1,
  properties: {}, jvmArgs: "", aikarFlags: false, autoRestart: false,
};
const STORED = recordOf({ instances: [emptyInstance("a", "Alpha", "fabric")], selectedId: "a", servers: [SERVER], selectedServerId: "s1" });

const open = () => openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: STORED });

/** Emits `count` numbered lines (`prefix` and the number) in one go, as a burst of host events. */
const emitLines = (page: Page, event: string, id: string, from: number, count: number, prefix = "line ") =>
  page.evaluate(([event, id, from, count, prefix]) => {
    for (let i = from; i < from + count; i++) window.__fakeShell!.emit(event, { id, line: `${prefix}${i}` });
  }, [event, id, from, count, prefix] as const);

const view = (page: Page) => page.locator(".console-view");
const drawnTexts = (page: Page) => page.locator(".console-lines > div").allTextContents();

async function openServerConsole(page: Page) {
  await page.getByRole("button", { name: "Servers", exact: true }).click();
  await view(page).waitFor();
}

describe("a console with many lines", () => {
  it("draws only the lines in view, and keeps a line's element and place while lines come and go", async () => {
    const { context, page } = await open();
    await openServerConsole(page);
    await emitLines(page, "server-log", "s1", 0, 2500);
    await expect.poll(async () => (await drawnTexts(page)).at(-1)).toBe("line 2499");
    // The last 2000 are kept; a view's worth of them (and a margin) is drawn.
    expect((await drawnTexts(page)).length).toBeLessThan(60);
    await view(page).evaluate((el) => (el.scrollTop = 0));
    await expect.poll(async () => (await drawnTexts(page))[0]).toBe("line 500");

    // Scrolled up into the middle, the line read at the top stays there, in the same element, as
    // a burst pushes 300 old lines out.
    await view(page).evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    const rowAtTop = () =>
      page.evaluate(() => {
        const box = document.querySelector(".console-view")!.getBoundingClientRect();
        const row = [...document.querySelectorAll<HTMLElement & { marked?: boolean }>(".console-lines > div")]
          .find((el) => el.getBoundingClientRect().top >= box.top && el.getBoundingClientRect().bottom <= box.bottom);
        if (!row) return null;
        row.marked = true;
        return { text: row.textContent, top: row.getBoundingClientRect().top };
      });
    await expect.poll(rowAtTop).not.toBe(null);
    const before = (await rowAtTop())!;
    const spaceAbove = () => page.locator(".console-lines").evaluate((el) => el.style.paddingTop);
    const spaceBefore = await spaceAbove();
    await emitLines(page, "server-log", "s1", 2500, 300);
    // The lines pushed out shrink the space above what is drawn.
    await expect.poll(spaceAbove).not.toBe(spaceBefore);
    const after = await page.evaluate((text) => {
      const row = [...document.querySelectorAll<HTMLElement & { marked?: boolean }>(".console-lines > div")]
        .find((el) => el.textContent === text);
      return row ? { marked: row.marked === true, top: row.getBoundingClientRect().top } : null;
    }, before.text);
    expect(after).not.toBe(null);
    expect(after!.marked).toBe(true);
    expect(Math.abs(after!.top - before.top)).toBeLessThan(1);
    await context.close();
  });

  it("scrolls by the wheel, the keys and its own scroll bar", async () => {
    const { context, page } = await open();
    await openServerConsole(page);
    await emitLines(page, "server-log", "s1", 0, 500);
    await expect.poll(async () => (await drawnTexts(page)).at(-1)).toBe("line 499");
    const scrollTop = () => view(page).evaluate((el) => el.scrollTop);
    const end = await scrollTop();
    expect(end).toBeGreaterThan(0);

    const box = (await view(page).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -300);
    await expect.poll(scrollTop).toBeLessThan(end);
    await view(page).focus();
    await page.keyboard.press("End");
    await expect.poll(scrollTop).toBe(end);
    await page.keyboard.press("Home");
    await expect.poll(scrollTop).toBe(0);

    // Dragging the thumb to the bottom of its track brings the end into view.
    const thumb = (await page.locator(".console-thumb").boundingBox())!;
    await page.mouse.move(thumb.x + thumb.width / 2, thumb.y + 5);
    await page.mouse.down();
    await page.mouse.move(thumb.x + thumb.width / 2, box.y + box.height + 50, { steps: 5 });
    await page.mouse.up();
    await expect.poll(scrollTop).toBe(end);
    await context.close();
  });

  it("draws nothing for game lines while the Logs tab is closed", async () => {
    const { context, page } = await open();
    await page.locator(".instance-item").click();
    await page.locator(".page-header").waitFor();
    await page.evaluate(() => {
      const changes: MutationRecord[] = [];
      (window as unknown as { __changes: MutationRecord[] }).__changes = changes;
      new MutationObserver((records) => changes.push(...records))
        .observe(document.querySelector(".main")!, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await emitLines(page, "game-log", "a", 0, 1000);
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as unknown as { __changes: unknown[] }).__changes.length)).toBe(0);
    await page.getByRole("tab", { name: "Logs" }).click();
    await expect.poll(async () => (await drawnTexts(page)).at(-1)).toBe("line 999");
    await context.close();
  });
});

describe("console line colours", () => {
  const ACCENT = "rgb(76, 141, 255)";
  const WARNING = "rgb(245, 165, 36)";
  const DANGER = "rgb(240, 82, 79)";
  const PLAIN = "rgb(200, 200, 208)";

  const colours = (page: Page) =>
    page.locator(".console-lines > div").evaluateAll((rows) => rows.map((row) => getComputedStyle(row).color));

  it("colours each class of game line", async () => {
    const { context, page } = await open();
    await page.locator(".instance-item").click();
    await page.getByRole("tab", { name: "Logs" }).click();
    for (const line of ["[Korvanta] Starting", "[main/WARN]: slow", "[main/ERROR]: broken", "[main/INFO]: fine"])
      await page.evaluate((line) => window.__fakeShell!.emit("game-log", { id: "a", line }), line);
    await expect.poll(() => colours(page)).toEqual([ACCENT, WARNING, DANGER, PLAIN]);
    await context.close();
  });

  it("colours each class of server line", async () => {
    const { context, page } = await open();
    await openServerConsole(page);
    for (const line of ["[Korvanta] Starting the server", "[10:00:00] [Server thread/WARN]: Slow",
      "[10:00:01] [Server thread/ERROR]: Broken", "\tat net.minecraft.Main.run(Main.java:1)", "[10:00:02] [Server thread/INFO]: Done"])
      await page.evaluate((line) => window.__fakeShell!.emit("server-log", { id: "s1", line }), line);
    await expect.poll(() => colours(page)).toEqual([ACCENT, WARNING, DANGER, DANGER, PLAIN]);
    await context.close();
  });
});
