// What the real window's default and smallest sizes must show whole and in line.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { TUNNEL_RELAY_HOST } from "../../src/pages/externalLinks";
import type { FakeShellOptions } from "../fake-shell";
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

const ACCOUNT = { uuid: "u", name: "Steve", skinUrl: null, clientId: "c" };
// A failed download's text, as long as the host makes them: it names the whole address, which has
// nowhere to break.
const LONG_STATUS =
  "Download failed (https://resources.download.minecraft.net/3b/3b0cc51bfd1a3ab4d1a4db0fa3f47c0e7c8ec2a9?attempt=3&mirror=eu): " +
  "Failed to connect to resources.download.minecraft.net port 443 after 30002 ms: Couldn't connect to server";

// The longest texts from outside each place allows: names at their limits, words that cannot wrap.
const LONG_WORD = "W".repeat(40);
const LONG_WORDS = "Adds an extraordinarily comprehensive collection of configurable rendering optimisations";
const LONG_PLAYER = "W".repeat(16);
const LONG_PATH = `/home/someone/.local/share/com.korvanta.launcher/servers/${"a".repeat(36)}/${"b".repeat(40)}`;
const longEntry = (id: string, kind: string) => ({
  id: `modrinth:${id}`, source: "modrinth", kind, slug: id, title: LONG_WORDS, author: LONG_WORD, iconUrl: null, enabled: true,
});
const LONG_RECORD = recordOf({
  instances: [{ ...emptyInstance("a", LONG_WORD, "neoforge"), content: [longEntry("m", "mod"), longEntry("r", "resourcepack")] }],
  selectedId: "a",
  servers: [{ ...SERVER, name: LONG_WORD, type: "neoforge", memoryMb: 32768, port: 65535, jvmArgs: LONG_PATH }],
  selectedServerId: "s1",
  settings: { memoryMb: 16384, javaPath: LONG_PATH, jvmArgs: LONG_WORDS, azureClientId: LONG_WORD, curseforgeKey: LONG_WORD },
});

const open = (viewport: { width: number; height: number }, shell: FakeShellOptions = {}) =>
  openPage(browser, inject("pageUrl"), {
    viewport,
    storedRecord: STORED,
    shell: {
      ...shell,
      results: {
        network_info: { lanIp: "192.168.1.20" },
        server_tunnel_start: { address: TUNNEL_ADDRESS, warning: null },
        server_upnp_start: { address: "203.0.113.7:25565", warning: null },
        ...shell.results,
      },
    },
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

/** A text that does not fit its box is cut there with an ellipsis. */
async function expectWholeOrCut(locator: Locator) {
  if (!(await textWhole(locator))) expect(await style(locator, "text-overflow")).toBe("ellipsis");
}

/**
 * Elements whose box reaches past the window's right edge, where no scrolling or clipping box of
 * theirs holds them: what a text too wide for its row pushes out of the window.
 */
const pastTheWindow = (page: Page) =>
  page.evaluate(() => {
    const held = (el: Element) => {
      for (let up = el.parentElement; up; up = up.parentElement) {
        const { overflowX } = getComputedStyle(up);
        if (overflowX !== "visible" && up.getBoundingClientRect().right <= innerWidth) return true;
      }
      return false;
    };
    return [...document.querySelectorAll(".shell *")]
      .filter((el) => el.getBoundingClientRect().right > innerWidth + 0.5 && !held(el))
      .map((el) => el.className || el.tagName);
  });

/**
 * Pieces of text drawn over another text or over a control they are not part of, on the shown screen:
 * what a long outside text does when its box lets it run on. Each text is taken as drawn, line by
 * line, less what a clipping box around it hides.
 */
const collisions = (page: Page) =>
  page.evaluate(() => {
    type Rect = { left: number; top: number; right: number; bottom: number };
    const clipped = ({ left, top, right, bottom }: Rect, el: Element): Rect | null => {
      const shown = { left, top, right, bottom };
      for (let up: Element | null = el; up; up = up.parentElement) {
        const style = getComputedStyle(up);
        const box = up.getBoundingClientRect();
        if (style.overflowX !== "visible") [shown.left, shown.right] = [Math.max(shown.left, box.left), Math.min(shown.right, box.right)];
        if (style.overflowY !== "visible") [shown.top, shown.bottom] = [Math.max(shown.top, box.top), Math.min(shown.bottom, box.bottom)];
      }
      return shown.right - shown.left > 1 && shown.bottom - shown.top > 1 ? shown : null;
    };
    const meets = (a: Rect, b: Rect) =>
      Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

    const texts: { el: Element; rect: Rect; text: string }[] = [];
    const walker = document.createTreeWalker(document.querySelector(".shell")!, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const shown = node.parentElement?.checkVisibility({ visibilityProperty: true, opacityProperty: true });
      if (!node.textContent!.trim() || !shown) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) {
        const rect = clipped(line, node.parentElement!);
        if (rect) texts.push({ el: node.parentElement!, rect, text: node.textContent!.trim().slice(0, 24) });
      }
    }
    const controls = [...document.querySelectorAll(".shell button, .shell input, .shell select")]
      .filter((el) => el.checkVisibility({ visibilityProperty: true, opacityProperty: true }))
      .map((el) => ({ el, rect: clipped(el.getBoundingClientRect(), el.parentElement ?? el) }))
      .filter((control) => control.rect !== null);

    const found = new Set<string>();
    for (const [i, a] of texts.entries()) {
      for (const control of controls)
        if (!control.el.contains(a.el) && meets(a.rect, control.rect!))
          found.add(`"${a.text}" under ${control.el.getAttribute("aria-label") ?? control.el.textContent}`);
      for (const b of texts.slice(i + 1))
        if (a.el !== b.el && !a.el.contains(b.el) && !b.el.contains(a.el) && meets(a.rect, b.rect)) found.add(`"${a.text}" over "${b.text}"`);
    }
    return [...found];
  });

/** Panes of the shell that a text has made scroll sideways. */
const scrollingSideways = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".shell *")]
      .filter((el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowX) && el.scrollWidth > el.clientWidth + 0.5)
      .map((el) => `${el.className} scrolls sideways`),
  );

async function showServer(page: Page, status = "running") {
  await page.getByRole("button", { name: "Servers", exact: true }).click();
  await page.evaluate((status) => window.__fakeShell!.emit("server-status", { id: "s1", status, message: null }), status);
}

describe.each(SIZES)("at $width x $height", (viewport) => {
  it("keeps long outside texts from running under other texts or controls, on every screen", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      viewport,
      storedRecord: LONG_RECORD,
      shell: {
        results: { account_get: { ...ACCOUNT, name: LONG_PLAYER }, server_folder: LONG_PATH, network_info: { lanIp: "192.168.100.200" } },
        failures: { game_launch: LONG_STATUS },
        files: {
          "whitelist.json": JSON.stringify([{ uuid: "1", name: LONG_PLAYER }]),
          "ops.json": JSON.stringify([{ uuid: "1", name: LONG_PLAYER, level: 4 }]),
          "banned-players.json": JSON.stringify([{ uuid: "1", name: LONG_PLAYER, reason: LONG_WORDS }]),
          "server.properties": `motd=${LONG_WORD}\nlevel-name=${LONG_WORD}\n`,
        },
      },
    });
    await page.route("https://api.modrinth.com/v2/search?**", (route) =>
      route.fulfill({
        contentType: "application/json",
        body: JSON.stringify({
          total_hits: 1,
          hits: [{ project_id: "p", slug: "s", title: LONG_WORDS, author: LONG_WORD, description: LONG_WORDS,
            downloads: 1234567890, icon_url: null }],
        }),
      }));
    const nav = (name: string) => page.locator(".sidebar-nav").getByRole("button", { name, exact: true }).click();
    const tab = (name: string) => page.getByRole("tab", { name }).click();
    const found: string[] = [];
    const look = async (screen: string) => {
      // Let the screen settle (files read, lists drawn) before it is measured.
      await page.waitForTimeout(150);
      const faults = [...(await collisions(page)), ...(await pastTheWindow(page)), ...(await scrollingSideways(page))];
      for (const fault of faults) found.push(`${screen}: ${fault}`);
    };

    await page.locator(".play-label", { hasText: /^Play$/ }).waitFor();
    await page.locator(".play-button").click();
    await look("home");
    await page.locator(".instance-item").first().click();
    await look("instance content");
    await tab("Logs");
    await look("instance logs");
    await tab("Details");
    await look("instance details");
    await nav("Browse");
    await page.locator(".result-title").waitFor();
    await look("browse");
    await nav("Servers");
    await page.evaluate(() => window.__fakeShell!.emit("server-status", { id: "s1", status: "running", message: null }));
    await look("server console");
    for (const name of ["Players", "Properties", "Settings"]) {
      await tab(name);
      await look(`server ${name}`);
    }
    await page.evaluate((message) => window.__fakeShell!.emit("server-status", { id: "s1", status: "error", message }), LONG_STATUS);
    await look("server error");
    await nav("Settings");
    await look("settings");
    expect(found).toEqual([]);
    await context.close();
  });

  it("keeps the window's Close button in the window under a long status text, cut on one line", async () => {
    const { context, page } = await open(viewport, { results: { account_get: ACCOUNT }, failures: { game_launch: LONG_STATUS } });
    await page.locator(".play-label", { hasText: /^Play$/ }).waitFor();
    await page.locator(".play-button").click();
    const status = page.locator(".status-text");
    await expect.poll(() => status.textContent()).toBe(LONG_STATUS);

    const window = { left: 0, top: 0, right: viewport.width, bottom: viewport.height };
    expect(inside(await box(page.getByRole("button", { name: "Close" })), window)).toBe(true);
    expect(await pastTheWindow(page)).toEqual([]);
    const { top, bottom } = await box(status);
    expect(bottom - top).toBeLessThan(20);
    expect(await textWhole(status)).toBe(false);
    expect(await style(status, "text-overflow")).toBe("ellipsis");
    expect(await status.getAttribute("title")).toBe(LONG_STATUS);
    await context.close();
  });

  it("keeps the longest player names clear of their Remove buttons", async () => {
    const name = "WWWWWWWWWWWWWWWW";
    const list = (extra: object) => JSON.stringify([{ uuid: "1", name, ...extra }]);
    const { context, page } = await open(viewport, {
      files: {
        "whitelist.json": list({}),
        "ops.json": list({ level: 4 }),
        "banned-players.json": list({ reason: "Griefing the spawn area with lava and TNT, twice" }),
      },
    });
    await showServer(page);
    await page.getByRole("tab", { name: "Players" }).click();
    const rows = page.locator(".player-row");
    await expect.poll(() => rows.count()).toBe(3);
    const tab = await box(page.locator(".players-tab"));
    for (const name of ["Whitelist", "Make operator", "Ban"]) expect(inside(await box(page.getByRole("button", { name, exact: true })), tab)).toBe(true);
    for (const row of await rows.all()) {
      const remove = await box(row.getByRole("button", { name: `Remove ${name}` }));
      for (const text of [row.locator(".player-name"), row.locator(".player-detail")]) {
        if (!(await text.count())) continue;
        const shown = await box(text);
        expect(shown.right).toBeLessThanOrEqual(remove.left);
        // Its own column: more than a few letters of the name show.
        expect(shown.right - shown.left).toBeGreaterThan(90);
        await expectWholeOrCut(text);
      }
      expect(await row.locator(".player-name").getAttribute("title")).toBe(name);
    }
    await context.close();
  });

  it("keeps a result's title whole beside a long author, cut before the download count", async () => {
    const { context, page } = await open(viewport);
    const author = "The Extremely Long Named Collective Of Modding Enthusiasts Worldwide";
    expect(author).toHaveLength(68);
    await page.route("https://api.modrinth.com/v2/search?**", (route) =>
      route.fulfill({
        contentType: "application/json",
        body: JSON.stringify({
          total_hits: 1,
          hits: [{ project_id: "p", slug: "s", title: "Sodium Extra", author, description: "Does things",
            downloads: 1234567, icon_url: null }],
        }),
      }));
    await page.locator(".sidebar").getByRole("button", { name: "Browse" }).click();
    // The result's row, not the loading placeholders that come first.
    const row = page.locator(".result-list .list-row", { has: page.locator(".result-title") });
    await row.waitFor();
    const title = row.locator(".result-title");
    const by = row.locator(".result-author");
    expect(await textWhole(title)).toBe(true);
    await expectWholeOrCut(by);
    expect(await by.getAttribute("title")).toBe(`by ${author}`);
    const [titleBox, byBox, downloads] = [await box(title), await box(by), await box(row.locator(".result-downloads"))];
    expect(titleBox.right).toBeLessThanOrEqual(byBox.left);
    expect(byBox.right).toBeLessThanOrEqual(downloads.left);
    await context.close();
  });

  it("keeps every settings label readable, or puts its control under it", async () => {
    const { context, page } = await open(viewport);
    await showServer(page, "stopped");
    for (const tab of ["Properties", "Settings"]) {
      await page.getByRole("tab", { name: tab }).click();
      const fields = page.locator(".server-detail .field");
      await fields.first().waitFor();
      const measured = await fields.evaluateAll((rows) =>
        rows.map((row) => {
          const label = row.querySelector(".field-label")!.getBoundingClientRect();
          const control = row.querySelector(".field-control")!.getBoundingClientRect();
          return { label: row.querySelector(".field-label")!.textContent, width: label.width, under: control.top >= label.bottom };
        }),
      );
      expect(measured.filter((row) => row.width < 120 && !row.under)).toEqual([]);
    }
    await context.close();
  });

  it("starts a wrapped line of the server head's facts without a separator dot", async () => {
    const { context, page } = await open(viewport);
    await page.evaluate(() => {
      // The widest facts a server can have: the longest type label and the most memory.
      const stored = JSON.parse(localStorage.getItem("korvanta")!);
      Object.assign(stored.state.servers[0], { type: "neoforge", memoryMb: 32768, port: 65535 });
      localStorage.setItem("korvanta", JSON.stringify(stored));
    });
    await page.reload();
    await showServer(page);
    const row = page.locator(".server-head .meta-row");
    const facts = await row.evaluate((meta) => {
      const rowLeft = meta.getBoundingClientRect().left;
      return [...meta.children].map((fact) => {
        const text = document.createRange();
        text.selectNodeContents(fact);
        const box = fact.getBoundingClientRect();
        // Where the fact's first letter is drawn, and whether its box begins a line of the row.
        return { startsLine: Math.abs(box.left - rowLeft) < 1, textLeft: text.getClientRects()[0].left - rowLeft };
      });
    });
    if (viewport.width === 960) expect(facts.filter((fact) => fact.startsLine).length).toBeGreaterThan(1);
    for (const fact of facts.filter((fact) => fact.startsLine)) expect(fact.textLeft).toBeLessThan(1);
    await context.close();
  });

  it("spells the share badge as written, and shows the chosen version in the page's font", async () => {
    const { context, page } = await open(viewport);
    await showServer(page);
    const badge = page.locator(".address-badge");
    await page.getByRole("button", { name: "Open port" }).click();
    await expect.poll(() => badge.innerText()).toBe("UPnP");
    await page.getByRole("button", { name: "Stop sharing" }).click();
    await page.getByRole("button", { name: "Use tunnel" }).click();
    await expect.poll(() => badge.innerText()).toBe("Tunnel");

    const version = (dialog: Locator) => dialog.locator(".readonly-field > span").first();
    await page.getByRole("button", { name: "New server" }).click();
    const serverDialog = page.getByRole("dialog", { name: "New server" });
    expect(await version(serverDialog).innerText()).toBe("26.3");
    const serverFont = await style(version(serverDialog), "font-family");
    expect(serverFont).toBe(await style(serverDialog.getByRole("textbox", { name: "Name" }), "font-family"));
    expect(serverFont).not.toContain("Mono");
    await context.close();
  });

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
