import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { emptyInstance, launchBrowser, openPage, recordOf, shellCalls, storedRecord, windowCalls } from "./browser";
import { pageDist } from "./build";

let browser: Browser;
const url = () => inject("pageUrl");

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const sidebarInstances = (page: import("playwright-core").Page) =>
  page.locator(".instance-item").evaluateAll((items) => items.map((item) => item.textContent));

describe("first run and reload", () => {
  it("shows the default instance, writes the exact record on the first change and reads it back", async () => {
    const { context, page, errors } = await openPage(browser, url(), { shell: {} });
    expect(await sidebarInstances(page)).toEqual(["Fabric 26.3Fabric 26.3"]);
    expect(await storedRecord(page)).toBeNull();

    await page.getByRole("button", { name: "Servers" }).click();
    const record = await storedRecord(page);
    expect(record).toEqual({
      state: {
        instances: [
          { id: "default", name: "Fabric 26.3", loader: "fabric", gameVersion: "26.3", createdAt: expect.any(Number),
            content: [] },
        ],
        selectedId: "default",
        servers: [],
        selectedServerId: null,
        settings: { username: "Player", memoryMb: 4096, javaPath: "", jvmArgs: "", closeOnLaunch: false,
          curseforgeKey: "", azureClientId: "" },
      },
      version: 1,
    });
    const raw = await page.evaluate(() => localStorage.getItem("korvanta") ?? "");
    expect(Object.keys(JSON.parse(raw).state)).toEqual(
      ["instances", "selectedId", "servers", "selectedServerId", "settings"]);

    await page.locator(".instance-item").first().click();
    await expect.poll(() => page.locator(".page-header h1").textContent()).toBe("Fabric 26.3");
    await page.reload();
    await page.locator("#root[data-ready] .shell").waitFor();
    // The screen is not stored: a reload starts on the home page with the same record.
    expect(await page.locator(".nav-item.active").textContent()).toBe("Home");
    expect(await storedRecord(page)).toEqual(record);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("migrates a record of an older build", async () => {
    const legacy = JSON.stringify({
      state: {
        instances: [{ id: "old", name: "Old pack", loader: "forge", gameVersion: "1.20.1", createdAt: 1,
          mods: [{ projectId: "AANobbMI", slug: "sodium", title: "Sodium", author: "j", iconUrl: null,
            enabled: false }] }],
        selectedId: "old",
        servers: [{ id: "s", name: "Old server", loader: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true,
          createdAt: 1 }],
        selectedServerId: "s",
        settings: { memoryMb: 6144 },
      },
      version: 1,
    });
    const { context, page } = await openPage(browser, url(), { shell: {}, storedRecord: legacy });
    expect(await sidebarInstances(page)).toEqual(["Old packForge 26.3"]);
    await page.getByRole("button", { name: "Settings" }).click();
    const { state } = (await storedRecord(page)) as { state: Record<string, unknown> };
    expect(state.instances).toEqual([
      { id: "old", name: "Old pack", loader: "forge", gameVersion: "26.3", createdAt: 1,
        content: [{ id: "modrinth:AANobbMI", source: "modrinth", kind: "mod", slug: "sodium", title: "Sodium",
          author: "j", iconUrl: null, enabled: false }] },
    ]);
    expect(state.servers).toEqual([
      { id: "s", name: "Old server", type: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true, createdAt: 1,
        properties: {}, jvmArgs: "", aikarFlags: false, autoRestart: false },
    ]);
    expect((state.settings as { memoryMb: number; username: string })).toMatchObject({ memoryMb: 6144,
      username: "Player" });
    await context.close();
  });

  it.each([
    ["a record of version 2", JSON.stringify({ state: { instances: [], selectedId: null }, version: 2 })],
    ["text that is not JSON", "{\"state\":"],
    ["a foreign record", JSON.stringify({ state: { instances: { a: 1 }, settings: "dark", select: 3 } })],
  ])("ignores %s and shows the defaults", async (_, record) => {
    const { context, page, errors } = await openPage(browser, url(), { shell: {}, storedRecord: record });
    expect(await sidebarInstances(page)).toEqual(["Fabric 26.3Fabric 26.3"]);
    await page.locator(".instance-item").click();
    expect(((await storedRecord(page)) as { version: number }).version).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("a plain browser without the bridge", () => {
  it("shows the signed-out account, leaves the window alone and refuses commands with the outside texts", async () => {
    const { context, page, errors } = await openPage(browser, url());
    const account = page.locator(".account");
    expect(await account.innerText()).toBe("?\nSign in\nRequired to play");
    await account.click();
    await expect.poll(() => page.getByRole("dialog", { name: "Sign in with Microsoft" }).count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    await page.getByRole("button", { name: "Maximize" }).click();
    expect(await page.getByRole("button", { name: "Maximize" }).count()).toBe(1);
    // No screen of this build calls the host yet, so the wrappers are asked directly.
    const { page: harness } = await openPage(browser, inject("harnessUrl"));
    const texts = await harness.evaluate(async () => {
      const { launchInstance, serverApi, instances } = window.__page;
      const failure = (call: () => Promise<unknown>) => call().then(() => "resolved", (error: Error) => error.message);
      return [await failure(() => launchInstance(instances()[0])), await failure(() => serverApi.networkInfo())];
    });
    expect(texts).toEqual(["This only works in the desktop app.", "Servers only work in the desktop app."]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("start-up with the desktop shell", () => {
  it("subscribes to the four events and asks for the account once", async () => {
    const account = { uuid: "u", name: "alex", skinUrl: null, clientId: "c" };
    const { context, page } = await openPage(browser, url(), { shell: { results: { account_get: account } } });
    await expect.poll(() => page.locator(".account-name").textContent()).toBe("alex");
    expect(await page.locator(".account .avatar").textContent()).toBe("A");
    expect(await page.locator(".account-meta").textContent()).toBe("Microsoft account");
    const counts = await page.evaluate(() =>
      ["server-log", "server-status", "game-log", "game-status"].map((e) => window.__fakeShell!.listenerCount(e)));
    expect(counts).toEqual([1, 1, 1, 1]);
    const commands = (await shellCalls(page)).flatMap((call) => ("command" in call ? [call] : []));
    expect(commands).toEqual([{ command: "account_get", args: {} }]);
    await page.locator(".account").click();
    expect(await page.locator(".nav-item.active").textContent()).toBe("Settings");
    await context.close();
  });
});

describe("the first screen built into the page", () => {
  const builtScreen = () => {
    const html = readFileSync(join(pageDist, "index.html"), "utf8");
    return /<div id="root"[^>]*>(.*)<\/div>\s*<\/body>/s.exec(html)?.[1] ?? "";
  };
  const shownScreen = (page: import("playwright-core").Page) =>
    page.evaluate(() => document.getElementById("root")!.innerHTML);

  it("is the page's own first screen, which React takes over unchanged, then shows the stored records", async () => {
    expect(builtScreen()).toContain('<h1 class="stage-title" dir="auto">Fabric 26.3</h1>');
    const fresh = await openPage(browser, url(), { shell: {} });
    expect(await shownScreen(fresh.page)).toBe(builtScreen());
    expect([...fresh.errors, ...fresh.warnings]).toEqual([]);
    await fresh.context.close();

    const record = recordOf({ instances: [emptyInstance("a", "Alpha", "forge")], selectedId: "a", servers: [],
      selectedServerId: null, settings: { memoryMb: 6144 } });
    const stored = await openPage(browser, url(), { shell: {}, storedRecord: record });
    expect(await sidebarInstances(stored.page)).toEqual(["AlphaForge 26.3"]);
    expect(await stored.page.locator(".stage-meta").innerText()).toContain("6.0 GB memory");
    expect([...stored.errors, ...stored.warnings]).toEqual([]);
    await stored.context.close();
  });

  it("shows nothing of the built-in records until the script has drawn the stored ones", async () => {
    const shown = (page: import("playwright-core").Page) =>
      page.evaluate(() =>
        [".titlebar-brand", ".nav-item", ".instance-item", ".stage-title", ".launch-bar", ".statusbar"].filter((css) => {
          const element = document.querySelector(css);
          return element !== null && element.checkVisibility({ visibilityProperty: true });
        }),
      );
    // Nothing stored: the defaults are the user's, and the built screen shows them at once.
    const fresh = await openPage(browser, url(), { shell: {}, holdScript: true });
    expect(await shown(fresh.page)).toEqual([".titlebar-brand", ".nav-item", ".instance-item", ".stage-title", ".launch-bar",
      ".statusbar"]);
    fresh.releaseScript();
    await fresh.context.close();

    for (const instances of [[emptyInstance("a", "Alpha", "forge")], []]) {
      const record = recordOf({ instances, selectedId: instances[0]?.id ?? null, servers: [], selectedServerId: null,
        settings: {} });
      const stored = await openPage(browser, url(), { shell: {}, storedRecord: record, holdScript: true });
      expect(await shown(stored.page), "before the script").toEqual([".titlebar-brand", ".nav-item", ".statusbar"]);
      stored.releaseScript();
      await stored.page.locator("#root[data-ready]").waitFor();
      expect(await stored.page.locator(".instance-item-name").allInnerTexts()).toEqual(instances.map((i) => i.name));
      expect(await stored.page.locator(instances.length ? ".stage-title" : ".sidebar-empty").isVisible()).toBe(true);
      await stored.context.close();
    }
  });

  it("shows the whole screen once the script has run, whatever the stored record holds", async () => {
    const unusable = ["{not json", JSON.stringify({ state: { instances: "many" }, version: 99 }), "null", "[]", ""];
    for (const record of unusable) {
      const { context, page, releaseScript } = await openPage(browser, url(), { shell: {}, storedRecord: record,
        holdScript: true });
      releaseScript();
      await page.locator("#root[data-ready]").waitFor();
      expect(await page.evaluate(() => document.documentElement.dataset.records), record).toBeUndefined();
      expect(await page.locator(".stage-title").isVisible(), record).toBe(true);
      await context.close();
    }
  });

  it("shows the stored screen the page kept of the record before the script runs, only for that record and build", async () => {
    // A name the page shows as text, never as markup.
    const name = 'Alpha <img src=x onerror="window.injected=1"> &amp;';
    const record = recordOf({ instances: [emptyInstance("a", name, "forge")], selectedId: "a", servers: [],
      selectedServerId: null, settings: { memoryMb: 6144 } });
    const first = await openPage(browser, url(), { shell: {}, storedRecord: record });
    const keptScreen = () => first.page.evaluate(() => localStorage.getItem("korvanta:first-screen"));
    await expect.poll(keptScreen, { timeout: 10_000 }).not.toBeNull();
    const kept = (await keptScreen())!;
    const other = recordOf({ instances: [emptyInstance("b", "Beta", "vanilla")], selectedId: "b", servers: [],
      selectedServerId: null, settings: {} });
    const olderBuild = JSON.stringify({ ...JSON.parse(kept), build: new URL("/assets/index-older.js", url()).href });
    const shownNames = (page: import("playwright-core").Page) =>
      page.evaluate(() =>
        [...document.querySelectorAll(".instance-item-name, .stage-title")]
          .filter((element) => element.checkVisibility({ visibilityProperty: true }))
          .map((element) => element.textContent),
      );
    // What storage holds at the next start; the names shown before its script has run, and after.
    const starts: [string, string | null, string, string[], string[]][] = [
      ["the same record and build", record, kept, [name, name], [name, name]],
      ["another record", other, kept, [], ["Beta", "Beta"]],
      ["a cleared record", null, kept, ["Fabric 26.3", "Fabric 26.3"], ["Fabric 26.3", "Fabric 26.3"]],
      ["an older build's copy", record, olderBuild, [], [name, name]],
      ["a copy cut short", record, kept.slice(0, kept.length / 2), [], [name, name]],
    ];
    for (const [label, storedText, keptText, before, after] of starts) {
      await first.page.evaluate(([storedText, keptText]) => {
        if (storedText === null) localStorage.removeItem("korvanta");
        else localStorage.setItem("korvanta", storedText);
        localStorage.setItem("korvanta:first-screen", keptText!);
      }, [storedText, keptText]);
      const next = await openPage(browser, url(), { shell: {}, context: first.context, holdScript: true });
      expect(await shownNames(next.page), `${label}, before the script`).toEqual(before);
      next.releaseScript();
      await next.page.locator("#root[data-ready]").waitFor();
      expect(await shownNames(next.page), `${label}, after`).toEqual(after);
      expect(await next.page.evaluate(() => "injected" in window), label).toBe(false);
      // React took over the built screen: no hydration mismatch, and the screen answers.
      expect([...next.errors, ...next.warnings], label).toEqual([]);
      await next.page.locator(".instance-item").first().click();
      expect(await next.page.locator(".page-header h1").textContent(), label).toBe(after[0]);
      await next.page.close();
    }
    await first.context.close();
  });

  it("goes on as before when storage refuses the kept screen", async () => {
    const first = await openPage(browser, url(), { shell: {} });
    await first.context.addInitScript(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        if (key !== "korvanta:first-screen") return setItem.call(this, key, value);
        (window as { keptRefused?: boolean }).keptRefused = true;
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      };
    });
    const alpha = emptyInstance("a", "Alpha", "forge");
    const record = recordOf({ instances: [alpha], selectedId: "a", servers: [], selectedServerId: null, settings: {} });
    const { page, errors, warnings } = await openPage(browser, url(), { shell: {}, context: first.context, storedRecord: record });
    await expect.poll(() => page.evaluate(() => "keptRefused" in window), { timeout: 10_000 }).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("korvanta:first-screen"))).toBeNull();
    await page.getByRole("button", { name: "Servers" }).click();
    // The record itself is still written.
    await expect.poll(() => storedRecord(page)).toMatchObject({ state: { instances: [alpha], selectedId: "a" } });
    expect(await page.locator(".nav-item.active").textContent()).toBe("Servers");
    expect([...errors, ...warnings]).toEqual([]);
    await first.context.close();
  });

  it("moves the window at once and closes it once the script has run, when pressed before", async () => {
    const { context, page, releaseScript } = await openPage(browser, url(), { shell: {}, holdScript: true });
    const close = page.getByRole("button", { name: "Close" });
    await close.click();
    await page.getByRole("button", { name: "Settings" }).click();
    const brand = (await page.locator(".titlebar-brand span").boundingBox())!;
    await page.mouse.move(brand.x + 2, brand.y + 2);
    await page.mouse.down();
    await page.mouse.move(brand.x + 30, brand.y + 2);
    await page.mouse.up();
    expect(await windowCalls(page)).toEqual(["startDragging"]);

    releaseScript();
    await expect.poll(() => windowCalls(page)).toEqual(["startDragging", "close"]);
    await close.click();
    expect(await windowCalls(page)).toEqual(["startDragging", "close", "close"]);
    // Only the window's buttons are pressed again: the rest waited for the script.
    expect(await page.locator(".nav-item.active").textContent()).toBe("Home");
    await context.close();
  });
});
