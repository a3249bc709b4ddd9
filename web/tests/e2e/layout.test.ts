// What the real window's default and smallest sizes must show whole and in line.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { TUNNEL_RELAY_HOST } from "../../src/pages/externalLinks";
import { emptyInstance, launchBrowser, openPage, recordOf } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const SIZES = [
  { width: 1180, height: 720 },
  { width: 960, height: 600 },
];

// A 1x1 PNG: a tile that shows a user's image.
const IMAGE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const LONG_NAME = "Averyveryverylonginstancenamewithoutanyspacesthatgoesonandon";
const SERVER = {
  id: "s1", name: "Survival with friends", type: "paper", port: 25565, memoryMb: 3072, eulaAccepted: false, createdAt: 1,
  properties: {}, jvmArgs: "", aikarFlags: true, autoRestart: false,
};
const STORED = recordOf({
  instances: [{ ...emptyInstance("a", LONG_NAME, "fabric"), icon: IMAGE }, emptyInstance("b", "Plain", "vanilla")],
  selectedId: "a",
  servers: [SERVER],
  selectedServerId: "s1",
});
const TUNNEL_ADDRESS = `${TUNNEL_RELAY_HOST}:41234`;

const open = (viewport: { width: number; height: number }) =>
  openPage(browser, inject("pageUrl"), {
    viewport,
    storedRecord: STORED,
    shell: { results: { network_info: { lanIp: "192.168.1.20" }, server_tunnel_start: { address: TUNNEL_ADDRESS, warning: null } } },
  });

type Box = { left: number; top: number; right: number; bottom: number };
const box = (locator: Locator): Promise<Box> =>
  locator.evaluate((el) => {
    const { left, top, right, bottom } = el.getBoundingClientRect();
    return { left, top, right, bottom };
  });
const inside = (inner: Box, outer: Box) =>
  inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
/** Whether all of an element's text shows, neither cut nor spilling out of its box. */
const textWhole = (locator: Locator) => locator.evaluate((el) => el.scrollWidth <= el.clientWidth);
const style = (locator: Locator, property: string) =>
  locator.evaluate((el, property) => getComputedStyle(el).getPropertyValue(property), property);

async function showServer(page: Page) {
  await page.getByRole("button", { name: "Servers", exact: true }).click();
  await page.evaluate(() => window.__fakeShell!.emit("server-status", { id: "s1", status: "running", message: null }));
}

describe.each(SIZES)("at $width x $height", (viewport) => {
  it("shows every server address whole, and the share buttons inside their card", async () => {
    const { context, page } = await open(viewport);
    await showServer(page);
    const values = page.locator(".copy-value-text");
    await expect.poll(() => values.allTextContents()).toEqual(["localhost:25565", "192.168.1.20:25565"]);
    for (const value of await values.all()) expect(await textWhole(value)).toBe(true);
    const publicCard = page.locator(".address-card.public");
    for (const name of ["Open port", "Use tunnel"]) {
      const button = page.getByRole("button", { name });
      expect(inside(await box(button), await box(publicCard))).toBe(true);
      expect(await textWhole(button)).toBe(true);
    }

    await page.getByRole("button", { name: "Use tunnel" }).click();
    await expect.poll(() => values.allTextContents()).toEqual(["localhost:25565", "192.168.1.20:25565", TUNNEL_ADDRESS]);
    for (const value of await values.all()) expect(await textWhole(value)).toBe(true);

    // The head's facts keep to one line each, and nothing on the page is wider than the pane.
    for (const fact of await page.locator(".server-head .meta-row > span").all()) {
      const { top, bottom } = await box(fact);
      expect(bottom - top).toBeLessThan(24);
    }
    expect(await page.locator(".main").evaluate((main) => main.scrollWidth <= main.clientWidth)).toBe(true);
    await context.close();
  });

  it("lines Save key up with the CurseForge key field", async () => {
    const { context, page } = await open(viewport);
    await page.locator(".sidebar").getByRole("button", { name: "Browse" }).click();
    await page.getByRole("button", { name: "CurseForge" }).click();
    const field = await box(page.getByRole("textbox", { name: "CurseForge API key" }));
    const button = await box(page.getByRole("button", { name: "Save key" }));
    expect(Math.abs(button.top - field.top)).toBeLessThan(1);
    expect(Math.abs(button.bottom - field.bottom)).toBeLessThan(1);
    await context.close();
  });

  it("keeps a long instance name inside the stage card, cut with an ellipsis", async () => {
    const { context, page } = await open(viewport);
    const card = await box(page.locator(".stage"));
    const title = page.locator(".stage-title");
    expect(await title.textContent()).toBe(LONG_NAME);
    const shown = await box(title);
    // Inside the card's 32 px padding, and either whole or visibly cut within its own box.
    expect(inside(shown, { left: card.left + 32, top: card.top, right: card.right - 32, bottom: card.bottom })).toBe(true);
    if (!(await textWhole(title))) expect(await style(title, "text-overflow")).toBe("ellipsis");
    await context.close();
  });

  it("borders a tile that shows a user's image, and draws the EULA box dark", async () => {
    const { context, page } = await open(viewport);
    const tile = page.locator(".instance-item img.tile-icon").first();
    expect([await style(tile, "border-top-width"), await style(tile, "border-top-style"), await style(tile, "border-top-color")])
      .toEqual(["1px", "solid", "rgb(45, 45, 50)"]);

    await page.getByRole("button", { name: "Servers", exact: true }).click();
    await page.getByRole("button", { name: "New server" }).click();
    const eula = page.getByRole("dialog").getByRole("checkbox");
    expect(await eula.isChecked()).toBe(false);
    // The platform's own box ignores the dark theme in WebKitGTK: the page draws it.
    expect([await style(eula, "appearance"), await style(eula, "background-color")]).toEqual(["none", "rgb(13, 13, 15)"]);
    await eula.check();
    expect(await style(eula, "background-color")).toBe("rgb(76, 141, 255)");
    await context.close();
  });
});
