import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, windowCalls } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const middleButton = (page: Page) => page.locator(".titlebar-controls button").nth(1);
const middleLabel = (page: Page) => middleButton(page).getAttribute("aria-label");

describe("the title bar", () => {
  it("drags from the bar, the brand and its text, but never from the buttons", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {} });
    const bar = await page.locator(".titlebar").boundingBox();
    await page.mouse.click(bar!.x + 400, bar!.y + 10);
    await page.locator(".titlebar-brand svg").click();
    await page.locator(".titlebar-brand span").click();
    expect(await windowCalls(page)).toEqual(["startDragging", "startDragging"]);
    // The mark inside the brand block is not itself a drag region; a press on the block's gap is.
    const brand = await page.locator(".titlebar-brand").boundingBox();
    const mark = await page.locator(".titlebar-brand svg").boundingBox();
    await page.mouse.click(mark!.x + mark!.width + 3, brand!.y + brand!.height / 2);
    expect(await windowCalls(page)).toEqual(["startDragging", "startDragging", "startDragging"]);

    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Close" }).click();
    expect((await windowCalls(page)).slice(3)).toEqual(["minimize", "close"]);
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
      "toggleMaximize", "toggleMaximize",
      "startDragging", "internalToggleMaximize",
      "startDragging", "internalToggleMaximize",
    ]);
    await context.close();
  });

  it("shows Restore at start when the window is already maximised", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: { maximized: true } });
    await expect.poll(() => middleLabel(page)).toBe("Restore");
    await context.close();
  });
});
