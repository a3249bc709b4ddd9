// Names that users and services give, in a right-to-left script: one too long for its place is cut at
// its end, so its first words stay in view.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, recordOf } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const HEBREW = "שרת ההישרדות של החברים מהגילדה הישנה";
const ARABIC = "خادم البقاء الكبير للأصدقاء من النقابة القديمة";
const INSTANCE = {
  id: "a", name: HEBREW, loader: "fabric", gameVersion: "26.3", createdAt: 1,
  content: [{ id: "modrinth:x", source: "modrinth", kind: "mod", slug: "x", title: ARABIC, author: ARABIC, iconUrl: null, enabled: true }],
};
const SERVER = {
  id: "s1", name: ARABIC, type: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true, createdAt: 1,
  properties: {}, jvmArgs: "", aikarFlags: false, autoRestart: false,
};
const WHITELIST = JSON.stringify([{ uuid: "u1", name: `${ARABIC} ${ARABIC}` }]);

/**
 * For each element matching `css` that cuts its text (itself or in a part of it): whether the name's
 * first letter is drawn inside the element's box.
 */
const firstLetterShown = (page: Page, css: string) =>
  page.locator(css).evaluateAll((elements) =>
    elements
      .filter((element) => [element, ...element.querySelectorAll("*")].some((part) => part.scrollWidth > part.clientWidth))
      .map((element) => {
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT, (node) =>
          /[\u0590-\u06ff]/.test(node.textContent ?? "") ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP);
        const text = walker.nextNode()!;
        const letter = document.createRange();
        letter.setStart(text, 0);
        letter.setEnd(text, 1);
        const drawn = letter.getBoundingClientRect();
        const box = element.getBoundingClientRect();
        return drawn.left >= box.left - 1 && drawn.right <= box.right + 1;
      }),
  );

describe("a long right-to-left name", () => {
  it("shows its start wherever it is cut", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      viewport: { width: 900, height: 700 },
      shell: { files: { "whitelist.json": WHITELIST }, results: { account_get: { uuid: "u", name: ARABIC, skinUrl: null, clientId: "c" } } },
      storedRecord: recordOf({ instances: [INSTANCE], selectedId: "a", servers: [SERVER] }),
    });
    await page.route("https://api.modrinth.com/v2/search?**", (route) =>
      route.fulfill({
        contentType: "application/json",
        body: JSON.stringify({ total_hits: 1, hits: [{ project_id: "p", slug: "p", title: ARABIC, author: ARABIC + " " + ARABIC, description: "", downloads: 1 }] }),
      }),
    );
    await page.locator(".account-name", { hasText: ARABIC.slice(0, 4) }).waitFor();
    // The game's failure names the instance in the status bar.
    await page.evaluate(() => window.__fakeShell!.emit("game-status", { id: "a", status: "error", message: "Couldn't download the game's libraries: the file server stopped answering after 30 seconds", progress: null }));

    const places: [string, string][] = [
      ["Home", ".instance-item-name"], ["Home", ".account-name"], ["Home", ".stage-title"], ["Home", ".instance-card-name"],
      ["Home", ".picker-button .picker-name"], ["Home", ".status-text"],
      ["Instance", ".page-header h1"], ["Instance", ".content-title"], ["Instance", ".content-author"],
      ["Browse", ".result-title"], ["Browse", ".result-author"],
      ["Servers", ".server-item-name"], ["Servers", ".server-title h2"], ["Players", ".player-name"],
    ];
    const shown: Record<string, boolean[]> = {};
    for (const [screen, css] of places) {
      if (screen === "Instance") await page.locator(".instance-item").click();
      else if (screen === "Players") await page.getByRole("tab", { name: "Players" }).click();
      else await page.locator(".sidebar").getByRole("button", { name: screen, exact: true }).click();
      await page.locator(css).first().waitFor();
      shown[css] = await firstLetterShown(page, css);
    }
    // Every one of them is cut here, and shows its first letter.
    expect(shown).toEqual(Object.fromEntries(places.map(([, css]) => [css, [true]])));
    await context.close();
  });
});

describe("a right-to-left name in an English sentence", () => {
  it("leaves the sentence reading left to right after it in the status bar", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: { uuid: "u", name: "Steve", skinUrl: null, clientId: "c" } } },
      storedRecord: recordOf({ instances: [{ ...INSTANCE, name: "ألفا" }], selectedId: "a" }),
    });
    await page.evaluate(() => window.__fakeShell!.emit("game-status", { id: "a", status: "preparing", message: "Downloading libraries", progress: null }));
    await page.locator(".status-text", { hasText: "Downloading" }).waitFor();
    // Where each part is drawn, from the left: the name, then the sentence as it is written.
    const lefts = await page.locator(".status-text").evaluate((status) => {
      const text = status.firstChild!;
      const leftOf = (part: string) => {
        const range = document.createRange();
        const start = text.textContent!.indexOf(part);
        range.setStart(text, start);
        range.setEnd(text, start + part.length);
        return range.getBoundingClientRect().left;
      };
      return ["ألفا", ":", "Downloading", "libraries", "..."].map(leftOf);
    });
    expect(lefts).toEqual([...lefts].sort((a, b) => a - b));
    await context.close();
  });
});
