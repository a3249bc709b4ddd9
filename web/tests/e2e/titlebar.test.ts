import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, windowCalls } from "./browser";

// The same table drives the real window's bridge (tests/e2e/drag_region_window.sh).
const DRAG_CASES: { pressed: string; selector: string; drags: boolean }[] = JSON.parse(
  readFileSync(new URL("../../../tests/e2e/drag_cases.json", import.meta.url), "utf8"),
);

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const middleButton = (page: Page) => page.locator(".titlebar-controls button").nth(1);
const middleLabel = (page: Page) => middleButton(page).getAttribute("aria-label");

/** A point where the pointer lands on the element itself, not on one of its children. */
const pointOn = (page: Page, selector: string) =>
  page.evaluate((selector) => {
    const element = document.querySelector(selector)!;
    const box = element.getBoundingClientRect();
    for (let y = box.top + box.height / 2; y < box.bottom; y += 2)
      for (let x = box.left + 1; x < box.right; x += 1)
        if (document.elementFromPoint(x, y) === element) return { x, y };
    throw new Error(`no point lands on ${selector}`);
  }, selector);

const dragCalls = async (page: Page) =>
  (await windowCalls(page)).filter((call) => call === "startDragging" || call === "internalToggleMaximize");

describe("the title bar", () => {
  it.each(DRAG_CASES)("a press on $pressed moves the window once the pointer travels: $drags", async ({ selector, drags }) => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {} });
    const { x, y } = await pointOn(page, selector);
    // A click, however long the button is held, moves nothing.
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.waitForTimeout(50);
    await page.mouse.up();
    expect(await dragCalls(page)).toEqual([]);

    await page.mouse.down();
    await page.mouse.move(x + 2, y);
    expect(await dragCalls(page)).toEqual([]);
    await page.mouse.move(x + 10, y);
    await page.mouse.move(x + 20, y);
    await page.mouse.up();
    expect(await dragCalls(page)).toEqual(drags ? ["startDragging"] : []);

    await page.mouse.dblclick(x, y);
    expect(await dragCalls(page)).toEqual(drags ? ["startDragging", "internalToggleMaximize"] : []);
    await context.close();
  });

  it("runs the buttons' own actions", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {} });
    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Close" }).click();
    expect(await windowCalls(page)).toEqual(["minimize", "close"]);
    await context.close();
  });

  it("follows maximise and restore by button and by double click", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {} });
    expect(await middleLabel(page)).toBe("Maximize");
    await page.getByRole("button", { name: "Maximize" }).click();
    await expect.poll(() => middleLabel(page)).toBe("Restore");
    expect(await middleButton(page).locator("svg").getAttribute("class")).toContain("copy");
    await page.getByRole("button", { name: "Restore" }).click();
    await expect.poll(() => middleLabel(page)).toBe("Maximize");

    await page.locator(".titlebar-brand span").dblclick();
    await expect.poll(() => middleLabel(page)).toBe("Restore");
    await page.locator(".titlebar").dblclick({ position: { x: 500, y: 18 } });
    await expect.poll(() => middleLabel(page)).toBe("Maximize");
    expect(await windowCalls(page)).toEqual([
      "toggleMaximize", "toggleMaximize", "internalToggleMaximize", "internalToggleMaximize",
    ]);
    await context.close();
  });

  it("shows Restore at start when the window is already maximised", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: { maximized: true } });
    await expect.poll(() => middleLabel(page)).toBe("Restore");
    await context.close();
  });
});
