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
/** Every line the console draws (not the gaps that stand for the others). */
const LINE = ".console-lines > [data-key]";
const drawnTexts = (page: Page) => page.locator(LINE).allTextContents();

async function openServerConsole(page: Page) {
  await page.getByRole("button", { name: "Servers", exact: true }).click();
  await view(page).waitFor();
}

describe("a console with many lines", () => {
  it("keeps the line read at the top in its place and element while lines come and go", async () => {
    const { context, page } = await open();
    await openServerConsole(page);
    await emitLines(page, "server-log", "s1", 0, 2500);
    await expect.poll(async () => (await drawnTexts(page)).at(-1)).toBe("line 2499");
    // The number of the first kept line, drawn or not.
    const firstKept = () => page.locator(".console-lines > :first-child").evaluate((el: HTMLElement) => el.dataset.key ?? el.dataset.gap);

    // Scrolled up into the middle, the line read at the top stays there, in the same element, as
    // a burst pushes 300 old lines out.
    await view(page).evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    const rowAtTop = () =>
      page.evaluate((line) => {
        const box = document.querySelector(".console-view")!.getBoundingClientRect();
        const row = [...document.querySelectorAll<HTMLElement & { marked?: boolean }>(line)]
          .find((el) => el.getBoundingClientRect().top >= box.top && el.getBoundingClientRect().bottom <= box.bottom);
        if (!row) return null;
        row.marked = true;
        return { text: row.textContent, top: row.getBoundingClientRect().top };
      }, LINE);
    await expect.poll(rowAtTop).not.toBe(null);
    const before = (await rowAtTop())!;
    await emitLines(page, "server-log", "s1", 2500, 300);
    await expect.poll(firstKept).toBe("800");
    const after = await page.evaluate(([text, line]) => {
      const row = [...document.querySelectorAll<HTMLElement & { marked?: boolean }>(line)]
        .find((el) => el.textContent === text);
      return row ? { marked: row.marked === true, top: row.getBoundingClientRect().top } : null;
    }, [before.text, LINE]);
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

  it("opened full, draws only the lines near its end, and copies every kept line", async () => {
    const { context, page } = await open();
    await openServerConsole(page);
    await page.getByRole("tab", { name: "Settings" }).click();
    await emitLines(page, "server-log", "s1", 0, 2500);
    // The lines reach the run's store in one batch a moment later.
    await page.waitForTimeout(300);
    const seen = await page.evaluate(async (line) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const lines = () => document.querySelectorAll(line);
      const atEnd = (view: Element) => view.scrollHeight - view.scrollTop - view.clientHeight < 2;
      [...document.querySelectorAll<HTMLElement>("[role=tab]")].find((tab) => tab.textContent === "Console")!.click();
      for (let i = 0; i < 10 && lines().length === 0; i++) await frame();
      const view = document.querySelector(".console-view")!;
      const first = { last: lines()[lines().length - 1]?.textContent, atEnd: atEnd(view) };
      getSelection()!.selectAllChildren(document.querySelector(".console-lines")!);
      const copy = new ClipboardEvent("copy", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
      view.dispatchEvent(copy);
      let mostDrawn = 0;
      for (let i = 0; i < 30; i++, await frame()) mostDrawn = Math.max(mostDrawn, lines().length);
      return { first, mostDrawn, copied: copy.clipboardData!.getData("text/plain").split("\n") };
    }, LINE);
    expect(seen.first).toEqual({ last: "line 2499", atEnd: true });
    expect(seen.mostDrawn).toBeLessThan(100);
    expect(seen.copied).toEqual(Array.from({ length: 2000 }, (_, i) => `line ${500 + i}`));
    await context.close();
  });

  it("holds a few screens of lines in the document, however many arrive and wherever it is scrolled", async () => {
    const { context, page } = await open();
    await openServerConsole(page);
    // Long lines too: one of them wraps over many rows.
    const long = (n: number) => `long ${"word ".repeat(400)}${n}`;
    for (let round = 0; round < 10; round++) {
      await page.evaluate(([round, source]) => {
        const long = new Function("n", `return (${source})(n)`) as (n: number) => string;
        for (let i = 0; i < 1000; i++) {
          const n = round * 1000 + i;
          window.__fakeShell!.emit("server-log", { id: "s1", line: n % 10 === 0 ? long(n) : `line ${n}` });
        }
      }, [round, long.toString()] as const);
      await page.waitForTimeout(100);
    }
    await expect.poll(() => page.locator(".console-lines").evaluate((el) => el.textContent!.endsWith("line 9999"))).toBe(true);
    const drawnCounts = [(await page.locator(".console-lines *").count())];
    // Scrolled to the middle and to the top, it draws what is there and no more.
    for (const where of ["el.scrollHeight / 2", "0"]) {
      await view(page).evaluate((el, where) => (el.scrollTop = new Function("el", `return ${where}`)(el)), where);
      await page.waitForTimeout(100);
      drawnCounts.push(await page.locator(".console-lines *").count());
    }
    for (const count of drawnCounts) expect(count).toBeLessThan(120);
    expect((await drawnTexts(page))[0]).toBe(long(8000));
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

describe("copying the console", () => {
  /** Lines like a server's, every seventh long enough to wrap several times in the box. */
  const logLine = (n: number) => (n % 7 === 0 ? `[Server thread/INFO]: long ${"text ".repeat(60)}${n}` : `line ${n}`);
  const emitLog = (page: Page, from: number, count: number) =>
    page.evaluate(([from, count, source]) => {
      const lineOf = new Function("n", `return (${source})(n)`) as (n: number) => string;
      for (let n = from; n < from + count; n++) window.__fakeShell!.emit("server-log", { id: "s1", line: lineOf(n) });
    }, [from, count, logLine.toString()] as const);
  const copied = async (page: Page) => {
    await page.evaluate(() => navigator.clipboard.writeText(""));
    await page.keyboard.press("Control+C");
    return page.evaluate(() => navigator.clipboard.readText());
  };
  const numbers = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

  async function floodedConsole() {
    const opened = await open();
    await opened.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await openServerConsole(opened.page);
    await emitLog(opened.page, 0, 2500);
    await expect.poll(async () => (await drawnTexts(opened.page)).at(-1)).toBe(logLine(2499));
    return opened;
  }

  it("copies every kept line, whole and in order, after Ctrl+A in the focused console", async () => {
    const { context, page } = await floodedConsole();
    await view(page).click({ position: { x: 40, y: 40 } });
    await page.keyboard.press("Control+A");
    expect(await copied(page)).toBe(numbers(500, 2500).map(logLine).join("\n"));
    // Nothing outside the console is selected.
    expect(await page.evaluate(() => getSelection()!.toString().includes("Server output"))).toBe(false);
    expect(await page.evaluate(() => document.querySelector(".server-head")!.contains(getSelection()!.anchorNode))).toBe(false);

    // A selection held while new lines arrive copies the kept lines it still spans.
    await emitLog(page, 2500, 100);
    await expect.poll(async () => (await drawnTexts(page)).at(-1)).toBe(logLine(2599));
    expect(await copied(page)).toBe(numbers(600, 2500).map(logLine).join("\n"));
    await context.close();
  });

  it("scrolls on and selects whole lines while a drag is held below the bottom edge, and above the top", async () => {
    const { context, page } = await floodedConsole();
    await view(page).evaluate((el) => (el.scrollTop = 0));
    const box = (await view(page).boundingBox())!;
    // The last line in view when the drag begins.
    const lastInView = await page.evaluate((line) => {
      const bottom = document.querySelector(".console-view")!.getBoundingClientRect().bottom;
      const rows = [...document.querySelectorAll(line)].filter((row) => row.getBoundingClientRect().top < bottom);
      return Number(/(\d+)$/.exec(rows.at(-1)!.textContent!)![1]);
    }, LINE);
    const scrollTop = () => view(page).evaluate((el) => el.scrollTop);
    // From inside the first line ("line 500"), after its fourth character.
    const firstLine = (await page.locator(LINE).first().boundingBox())!;
    await page.mouse.move(firstLine.x + 4.5 * (firstLine.width / 60), firstLine.y + firstLine.height / 2);
    await page.mouse.move(firstLine.x + 30, firstLine.y + firstLine.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + box.height + 30, { steps: 4 });
    await expect.poll(scrollTop, { timeout: 10_000 }).toBeGreaterThan(3 * box.height);
    await page.mouse.up();

    const text = await copied(page);
    const lines = text.split("\n");
    // The drag went on past what was in view when it began; every line it passed is whole, in order.
    const last = Number(/(\d+)$/.exec(lines.at(-1)!)![1]);
    expect(last).toBeGreaterThan(lastInView + 20);
    expect(lines.slice(1)).toEqual(numbers(501, last + 1).map(logLine));
    expect(logLine(500).endsWith(lines[0])).toBe(true);
    expect(lines[0].length).toBeGreaterThan(0);

    // Dragging up past the top edge selects whole lines back to the start of the one at the edge.
    const before = await scrollTop();
    // The page itself may have scrolled along the first drag.
    const moved = (await view(page).boundingBox())!;
    // A click first, as a press on selected text would drag the text itself; then a new press, not a double click.
    await page.mouse.click(moved.x + 60, moved.y + moved.height / 2);
    await page.waitForTimeout(800);
    await page.mouse.down();
    await page.mouse.move(moved.x + 60, moved.y - 40, { steps: 4 });
    await expect.poll(scrollTop, { timeout: 10_000 }).toBeLessThan(before - box.height);
    await page.mouse.up();
    const upward = (await copied(page)).split("\n");
    const top = Number(/(\d+)$/.exec(upward[0])![1]);
    expect(upward[0]).toBe(logLine(top));
    expect(upward.slice(0, -1)).toEqual(numbers(top, top + upward.length - 1).map(logLine));
    await context.close();
  });
});

describe("console line colours", () => {
  const ACCENT = "rgb(76, 141, 255)";
  const WARNING = "rgb(245, 165, 36)";
  const DANGER = "rgb(240, 82, 79)";
  const PLAIN = "rgb(200, 200, 208)";

  const colours = (page: Page) =>
    page.locator(LINE).evaluateAll((rows) => rows.map((row) => getComputedStyle(row).color));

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
