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

const activeNav = (page: Page) => page.locator(".nav-item.active").allTextContents();

describe("the sidebar", () => {
  it("highlights the instance, not a navigation item, on an instance page", async () => {
    const stored = recordOf({
      instances: [emptyInstance("a", "Alpha", "quilt"), emptyInstance("b", "Beta", "mystery")],
      selectedId: "a",
    });
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: stored });
    expect(await page.locator(".instance-item-meta").allTextContents()).toEqual(["Quilt 26.3", "mystery 26.3"]);
    expect(await activeNav(page)).toEqual(["Home"]);
    await page.locator(".sidebar").getByRole("button", { name: /Beta/ }).click();
    expect(await activeNav(page)).toEqual([]);
    expect(await page.locator(".instance-item.active .instance-item-name").allTextContents()).toEqual(["Beta"]);
    expect(await page.locator(".page-header h1").textContent()).toBe("Beta");

    // An id with neither glyph nor colour falls back to the pickaxe on a grey tile.
    const tile = page.locator(".instance-item").nth(1).locator(".tile-icon");
    expect(await tile.locator("svg").getAttribute("class")).toContain("pickaxe");
    expect(await tile.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(161, 161, 170)");
    await page.locator(".sidebar").getByRole("button", { name: "Browse" }).click();
    expect(await activeNav(page)).toEqual(["Browse"]);
    expect(await page.locator(".instance-item.active").count()).toBe(0);
    await context.close();
  });

  it("says so when there are no instances", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: {},
      storedRecord: recordOf({ instances: [], selectedId: null }),
    });
    expect(await page.locator(".sidebar-section").innerText()).toContain("No instances yet.");
    await context.close();
  });
});

describe("the status bar", () => {
  it("shows the versions and the run's status, with the dot in the status's tone", async () => {
    const stored = recordOf({ instances: [emptyInstance("a", "Alpha", "fabric")], selectedId: "a" });
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: stored });
    expect(await page.locator(".statusbar-right").allTextContents()).toEqual(["Game 26.3", "Korvanta 0.1.0"]);
    const shown = () =>
      page.locator(".statusbar").evaluate((bar) => [
        bar.querySelector(".status-text")!.textContent,
        getComputedStyle(bar.querySelector(".status-dot")!).backgroundColor,
      ]);
    const gameStatus = (status: string, message: string | null) =>
      page.evaluate(([status, message]) =>
        window.__fakeShell!.emit("game-status", { id: "a", status, message, progress: null }), [status, message]);

    expect(await shown()).toEqual(["Ready", "rgb(62, 207, 142)"]);
    await gameStatus("preparing", "Downloading libraries");
    await expect.poll(shown).toEqual(["\u2068Alpha\u2069: Downloading libraries...", "rgb(76, 141, 255)"]);
    await gameStatus("error", "Java not found");
    await expect.poll(shown).toEqual(["\u2068Alpha\u2069: Java not found", "rgb(240, 82, 79)"]);
    await gameStatus("exited", null);
    await expect.poll(shown).toEqual(["Ready", "rgb(62, 207, 142)"]);
    await context.close();
  });
});

describe("the account button", () => {
  it("shows the face and hat of the player's skin", async () => {
    const account = { uuid: "u", name: "Steve", skinUrl: "https://textures.invalid/skin.png", clientId: "c" };
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: { results: { account_get: account } } });
    const face = page.locator(".account .skin-face");
    await face.waitFor();
    expect(await face.evaluate((el) => {
      const style = getComputedStyle(el);
      return [style.width, style.backgroundSize, style.backgroundPosition, style.imageRendering];
    })).toEqual(["28px", "224px auto, 224px auto", "-140px -28px, -28px -28px", "pixelated"]);
    expect(await page.locator(".account .avatar").count()).toBe(0);
    await context.close();
  });
});

describe("the dialog frame", () => {
  it("closes on Close, Escape and a press on the overlay, but not on a drag out of the box", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {} });
    const dialog = page.getByRole("dialog", { name: "New instance" });
    const open = async () => {
      await page.locator(".sidebar").getByRole("button", { name: "New instance" }).click();
      await dialog.waitFor();
    };
    const closed = () => expect.poll(() => dialog.count()).toBe(0);

    await open();
    expect(await dialog.getAttribute("aria-modal")).toBe("true");
    await dialog.getByRole("button", { name: "Close" }).click();
    await closed();

    await open();
    await page.keyboard.press("Escape");
    await closed();

    await open();
    const box = (await dialog.boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(10, 600);
    await page.mouse.up();
    expect(await dialog.count()).toBe(1);
    await page.mouse.click(10, 600);
    await closed();
    await context.close();
  });
});

describe("the styles", () => {
  it("load the fonts, keep the body from scrolling and show the focus ring on buttons", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {} });
    const style = await page.evaluate(async () => {
      await document.fonts.ready;
      const body = getComputedStyle(document.body);
      return {
        font: document.fonts.check('13px "Inter Variable"'),
        loaded: [...document.fonts].filter((face) => face.status === "loaded").map((face) => face.family),
        overflow: body.overflow,
        background: body.backgroundColor,
        main: getComputedStyle(document.querySelector(".main")!).backgroundColor,
      };
    });
    expect(style.font).toBe(true);
    expect(style.loaded).toEqual(["Inter Variable"]);
    expect([style.overflow, style.background, style.main]).toEqual(["hidden", "rgb(13, 13, 15)", "rgb(19, 19, 21)"]);

    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => {
      const focused = getComputedStyle(document.activeElement!);
      return [focused.outlineStyle, focused.outlineWidth, focused.outlineOffset, focused.outlineColor];
    });
    expect(outline).toEqual(["solid", "2px", "1px", "rgb(76, 141, 255)"]);
    await context.close();
  });
});
