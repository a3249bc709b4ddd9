import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, recordOf, shellCalls, storedRecord } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const ACCOUNT = { uuid: "u", name: "Steve", skinUrl: null, clientId: "c" };
const entry = (id: string, kind: string, enabled: boolean) => ({
  id, source: "modrinth", kind, slug: id, title: id, author: "a", iconUrl: null, enabled,
});
const ALPHA = {
  id: "a", name: "Alpha", loader: "fabric", gameVersion: "26.3", createdAt: 1,
  content: [entry("modrinth:one", "mod", true), entry("modrinth:two", "mod", false), entry("modrinth:pack", "resourcepack", true)],
};
const BETA = { id: "b", name: "Beta", loader: "vanilla", gameVersion: "26.3", createdAt: 2, content: [] };
const STORED = recordOf({ instances: [ALPHA, BETA], selectedId: "a", settings: { memoryMb: 1536, javaPath: "/j", jvmArgs: "-Xs", curseforgeKey: "k" } });

const commands = async (page: Page, name: string) =>
  (await shellCalls(page)).flatMap((call) => ("command" in call && call.command === name ? [call.args] : []));
const play = (page: Page) => page.locator(".play-button");

describe("the home page", () => {
  it("shows the selected instance's card with its mod count, memory and player", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: ACCOUNT } },
      storedRecord: STORED,
    });
    await page.locator(".stage-meta").getByText("Steve").waitFor();
    expect(await page.locator(".stage-eyebrow").textContent()).toBe("Fabric 26.3");
    expect(await page.locator(".stage-meta").innerText()).toMatch(/1 mod enabled\s+1.5 GB memory\s+Steve/);

    // A click selects and stays home; the vanilla card shows no mod count.
    await page.locator(".instance-card", { hasText: "Beta" }).click();
    expect(await page.locator(".stage-title").textContent()).toBe("Beta");
    expect(await page.locator(".stage-meta").innerText()).not.toContain("mod");
    expect(await page.locator(".instance-card.selected").innerText()).toContain("Beta");
    await context.close();
  });

  it("creates an instance with the loader's default name, selects it and stays home", async () => {
    const { context, page, errors } = await openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: STORED });
    await page.locator(".home-section-head").getByRole("button", { name: "New instance" }).click();
    const dialog = page.getByRole("dialog", { name: "New instance" });
    expect(await dialog.getByRole("button", { name: "Fabric" }).getAttribute("aria-pressed")).toBe("true");
    await dialog.getByRole("button", { name: "Forge", exact: true }).click();
    const name = dialog.getByRole("textbox", { name: "Name" });
    expect(await name.getAttribute("placeholder")).toBe("Forge 26.3");
    await name.fill("   ");
    await name.press("Enter");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await page.locator(".stage-title").textContent()).toBe("Forge 26.3");

    // Through the picker's menu: the field takes 40 characters, blanks included, and the name is trimmed.
    await page.locator(".picker-button").click();
    await page.getByRole("listbox").getByRole("button", { name: "New instance" }).click();
    await dialog.getByRole("textbox", { name: "Name" }).fill("  " + "x".repeat(50));
    await dialog.getByRole("button", { name: "Create instance" }).click();
    expect(await page.locator(".stage-title").textContent()).toBe("x".repeat(38));

    const saved = (await storedRecord(page)) as { state: { instances: { name: string; loader: string }[]; selectedId: string } };
    expect(saved.state.instances.map((i) => [i.name, i.loader])).toEqual([
      ["Alpha", "fabric"], ["Beta", "vanilla"], ["Forge 26.3", "forge"], ["x".repeat(38), "fabric"],
    ]);
    expect(await page.locator(".nav-item.active").textContent()).toBe("Home");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("shows the empty state with no instances, and its button opens the dialog", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: {},
      storedRecord: recordOf({ instances: [], selectedId: null }),
    });
    expect(await page.locator(".main h3").textContent()).toBe("No instances yet");
    expect(await page.locator(".launch-bar").count()).toBe(0);
    await page.locator(".main").getByRole("button", { name: "Create instance" }).click();
    await page.getByRole("dialog", { name: "New instance" }).waitFor();
    await context.close();
  });

  it("picks an instance from the menu, which closes on Escape and on a press outside", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: STORED });
    const menu = page.getByRole("listbox");
    const button = page.locator(".picker-button");
    await button.click();
    expect(await button.getAttribute("aria-expanded")).toBe("true");
    expect(await menu.getByRole("option", { selected: true }).innerText()).toContain("Alpha");
    await page.keyboard.press("Escape");
    expect(await menu.count()).toBe(0);
    await button.click();
    await menu.locator(".picker-separator").click();
    expect(await menu.count()).toBe(1);
    await page.locator(".stage").click({ position: { x: 5, y: 5 } });
    expect(await menu.count()).toBe(0);
    await button.click();
    await menu.getByRole("option", { name: /Beta/ }).click();
    expect(await menu.count()).toBe(0);
    expect(await button.innerText()).toContain("Beta");
    await context.close();
  });
});

describe("the Play button", () => {
  it("sends the exact launch config, follows the run and stops it", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: ACCOUNT } },
      storedRecord: STORED,
    });
    await page.locator(".play-label", { hasText: /^Play$/ }).waitFor();
    expect(await page.locator(".play-sub").textContent()).toBe("Fabric 26.3");
    await play(page).click();
    expect(await commands(page, "game_launch")).toEqual([
      {
        config: {
          instanceId: "a",
          loader: "fabric",
          memoryMb: 1536,
          javaPath: "/j",
          jvmArgs: "-Xs",
          content: ALPHA.content.map(({ id, source, kind, enabled }) => ({ id, source, kind, enabled })),
          curseforgeKey: "k",
        },
      },
    ]);
    expect(await play(page).innerText()).toBe("CANCEL\nStarting");
    expect(await page.locator(".play-fill").count()).toBe(0);

    await page.evaluate(() =>
      window.__fakeShell!.emit("game-status", { id: "a", status: "preparing", message: "Downloading libraries", progress: 0.5 }),
    );
    await expect.poll(() => page.locator(".play-sub").textContent()).toBe("Downloading libraries");
    const fill = await page.locator(".play-fill").evaluate((el) => el.getBoundingClientRect().width / el.parentElement!.getBoundingClientRect().width);
    expect(fill).toBeCloseTo(0.5, 1);
    expect(await page.locator(".status-text").innerText()).toContain("\u2068Alpha\u2069: Downloading libraries...");

    await page.evaluate(() => window.__fakeShell!.emit("game-status", { id: "a", status: "running", message: null, progress: null }));
    await expect.poll(() => play(page).innerText()).toBe("STOP\nGame is running");
    await play(page).click();
    expect(await commands(page, "game_kill")).toEqual([{ id: "a" }]);

    await page.evaluate(() => window.__fakeShell!.emit("game-status", { id: "a", status: "exited", message: "exit code: 1", progress: null }));
    await expect.poll(() => page.locator(".play-sub").textContent()).toBe("Last launch failed. See Logs.");
    await context.close();
  });

  it("shows the host's failure text unchanged", async () => {
    const text = "This instance is already running.";
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: ACCOUNT }, failures: { game_launch: text } },
      storedRecord: STORED,
    });
    await page.locator(".play-label", { hasText: /^Play$/ }).waitFor();
    // A double click on a card selects and launches that instance.
    await page.locator(".instance-card", { hasText: "Beta" }).dblclick();
    await expect.poll(() => page.locator(".play-sub").textContent()).toBe("Last launch failed. See Logs.");
    expect((await commands(page, "game_launch")).map((args) => (args.config as { instanceId: string }).instanceId)).toEqual(["b"]);
    expect(await page.locator(".status-text").innerText()).toContain(text);
    await page.locator(".stage").getByRole("button", { name: "Manage instance" }).click();
    await page.getByRole("tab", { name: "Logs" }).click();
    expect(await page.locator(".notice.error").textContent()).toBe(text);
    await context.close();
  });

  it("opens the sign-in dialog while signed out and sends nothing", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { held: ["account_login_start"] },
      storedRecord: STORED,
    });
    expect(await play(page).innerText()).toBe("SIGN IN TO PLAY\nFabric 26.3");
    await play(page).click();
    await page.getByRole("dialog", { name: "Sign in with Microsoft" }).waitFor();
    expect(await commands(page, "game_launch")).toEqual([]);
    await context.close();
  });
});
