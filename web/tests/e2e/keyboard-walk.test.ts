// Every screen and dialog by keyboard alone: Tab and Shift+Tab reach every control, Enter, Space,
// arrows and Escape do what they say, and the page itself never moves the focus onto a control that
// stops, kills, deletes or removes something.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { ACCOUNT, launchBrowser, modEntry, openPage, PAPER_SERVER, recordOf, shellCalls } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const INSTANCES = [
  { id: "a", name: "Alpha", loader: "fabric", gameVersion: "26.3", createdAt: 1, content: [modEntry("One"), modEntry("Two")] },
  { id: "b", name: "Beta", loader: "vanilla", gameVersion: "26.3", createdAt: 2, content: [] },
];
const WHITELIST = JSON.stringify([{ uuid: "1", name: "Alex" }]);

/** The most key presses one walk may take: far more than any screen has controls. */
const MAX_PRESSES = 200;

/**
 * Opens the page and notes every focus move onto a destructive control that no Tab or arrow made:
 * those the page made itself.
 */
async function open(account: typeof ACCOUNT | null = ACCOUNT) {
  const opened = await openPage(browser, inject("pageUrl"), {
    shell: { results: { account_get: account }, files: { "whitelist.json": WHITELIST } },
    storedRecord: recordOf({ instances: INSTANCES, selectedId: "a", servers: [PAPER_SERVER], selectedServerId: "s1" }),
  });
  await opened.page.locator(".account-name", { hasText: account?.name ?? "Sign in" }).waitFor();
  await opened.page.evaluate(() => {
    const moves: string[] = ((window as unknown as { __pageMoves: string[] }).__pageMoves = []);
    const NAVIGATION = new Set(["Tab", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End"]);
    let navigating = false;
    addEventListener("keydown", (event) => (navigating = NAVIGATION.has(event.key)), true);
    addEventListener("keyup", () => (navigating = false), true);
    // What stops, kills, deletes or removes, read from what the control says it does.
    const DESTRUCTIVE = /^(stop|stopping\.\.\.|force stop|cancel|remove\b.*|delete|click again to confirm|stop sharing|sign out|ban)$/i;
    document.addEventListener("focusin", (event) => {
      const control = event.target as HTMLElement;
      const name = (control.getAttribute("aria-label") || control.innerText.trim().split("\n")[0]) ?? "";
      if (!navigating && DESTRUCTIVE.test(name)) moves.push(name);
    });
  });
  return opened;
}

const pageMoves = (page: Page) => page.evaluate(() => (window as unknown as { __pageMoves: string[] }).__pageMoves);

/** The focused control's name: its label, or its text, or its placeholder. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    if (!active || active === document.body) return "";
    return (active.getAttribute("aria-label") || active.innerText.trim() || active.getAttribute("placeholder") || active.tagName).split("\n")[0];
  });

/** Presses Tab (or `key`) until `control`, or the control named so, has the focus. */
async function tabTo(page: Page, control: string | Locator, key = "Tab") {
  const target = typeof control === "string" ? page.getByRole("button", { name: control, exact: true }).or(page.getByRole("textbox", { name: control, exact: true })) : control;
  for (let press = 0; press < MAX_PRESSES; press++) {
    if (await target.evaluateAll((controls) => controls.includes(document.activeElement as HTMLElement))) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${target}`);
}

/** Marks every control that the keyboard should reach in `scope` and answers their names by mark. */
const controlsIn = (page: Page, scope: string) =>
  page.evaluate((scope) => {
    const names: Record<string, string> = {};
    const controls = [...document.querySelector(scope)!.querySelectorAll<HTMLElement>("button, input, select, textarea, a[href], [tabindex]")];
    controls
      .filter((control) => control.tabIndex >= 0 && !control.matches(":disabled") && control.getClientRects().length > 0)
      .forEach((control, index) => {
        control.dataset.walk = String(index);
        names[index] = control.getAttribute("aria-label") || control.innerText.trim().split("\n")[0] || control.getAttribute("placeholder") || control.tagName;
      });
    return names;
  }, scope);

/** Goes once round the marked controls with `key`; answers the marks met, in order. */
async function round(page: Page, key: "Tab" | "Shift+Tab"): Promise<string[]> {
  const met: string[] = [];
  for (let press = 0; press < MAX_PRESSES; press++) {
    await page.keyboard.press(key);
    // Between the last control and the first the focus passes the page itself; unmarked ones are outside the scope.
    const mark = await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.walk ?? "");
    if (mark === "") continue;
    if (mark === met[0]) return met;
    met.push(mark);
  }
  throw new Error(`${key} did not come round in ${MAX_PRESSES} presses`);
}

/** Both ways round `scope`: answers the names of the controls that either way missed. */
async function unreached(page: Page, scope: string): Promise<string[]> {
  const names = await controlsIn(page, scope);
  if (Object.keys(names).length === 0) throw new Error(`${scope} shows no controls`);
  const forward = new Set(await round(page, "Tab"));
  const back = new Set(await round(page, "Shift+Tab"));
  return Object.keys(names).filter((mark) => !forward.has(mark) || !back.has(mark)).map((mark) => names[mark]);
}

const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([event, payload]) => window.__fakeShell!.emit(event as string, payload), [event, payload] as const);
const setStatus = (page: Page, status: string) => emit(page, "server-status", { id: "s1", status, message: null });
const commands = async (page: Page, prefix: string) =>
  (await shellCalls(page)).flatMap((call) => ("command" in call && call.command.startsWith(prefix) && !/read_file|folder/.test(call.command) ? [call.command] : []));

/** Goes to a page of the sidebar by keyboard. */
async function goTo(page: Page, name: string) {
  await tabTo(page, page.locator(".sidebar .nav-item", { hasText: name }));
  await page.keyboard.press("Enter");
  await page.locator(".nav-item.active", { hasText: name }).waitFor();
}

describe("the page by keyboard alone", () => {
  it("reaches every control of every screen and tab both ways round", async () => {
    const { context, page } = await open();
    const missed: Record<string, string[]> = {};
    const walk = async (screen: string) => {
      missed[screen] = await unreached(page, "#root");
    };
    await walk("Home");
    for (const screen of ["Browse", "Settings"]) {
      await goTo(page, screen);
      await walk(screen);
    }
    await goTo(page, "Servers");
    await setStatus(page, "running");
    for (const tab of ["Console", "Players", "Properties", "Settings"]) {
      await tabTo(page, page.getByRole("tab", { name: tab }));
      await page.keyboard.press(" ");
      await page.locator(".tab.active", { hasText: tab }).waitFor();
      await walk(`Servers ${tab}`);
    }
    await tabTo(page, page.locator(".instance-item", { hasText: "Alpha" }));
    await page.keyboard.press("Enter");
    for (const tab of ["Content", "Logs", "Details"]) {
      await tabTo(page, page.getByRole("tab", { name: new RegExp(`^${tab}`) }));
      await page.keyboard.press("Enter");
      await page.locator(".tab.active", { hasText: tab }).waitFor();
      await walk(`Instance ${tab}`);
    }
    expect(missed).toEqual(Object.fromEntries(Object.keys(missed).map((screen) => [screen, []])));
    expect(await pageMoves(page)).toEqual([]);
    await context.close();
  });

  it.each([
    ["New instance", "New instance", "Home"],
    ["New server", "New server", "Servers"],
    ["Sign in with Microsoft", "Sign in with Microsoft", "Settings"],
  ])("opens the %s dialog with Enter, reaches all it holds, and Escape closes it", async (dialogName, opener, screen) => {
    const { context, page } = await open(null);
    if (screen !== "Home") await goTo(page, screen);
    await tabTo(page, opener);
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: dialogName });
    await dialog.waitFor();
    expect(await unreached(page, ".dialog")).toEqual([]);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await focused(page)).toBe(opener);
    expect(await pageMoves(page)).toEqual([]);
    await context.close();
  });

  it("starts, commands and stops a server, and adds and removes a player, by keys", async () => {
    const { context, page } = await open();
    await goTo(page, "Servers");
    await tabTo(page, "Start");
    await page.keyboard.press("Enter");
    await setStatus(page, "running");
    // The button keeps the focus as it turns into Stop; Force stop beside it is not given the focus.
    expect(await focused(page)).toBe("Stop");
    await tabTo(page, "Server command");
    await page.keyboard.type("say hi");
    await page.keyboard.press("Enter");
    await tabTo(page, page.getByRole("tab", { name: "Players" }));
    await page.keyboard.press("Enter");
    await tabTo(page, "Player name");
    await page.keyboard.type("Bob");
    await page.keyboard.press("Enter");
    await tabTo(page, "Remove Alex");
    await page.keyboard.press(" ");
    await page.evaluate(() => window.__fakeShell!.setFile("whitelist.json", "[]"));
    await expect.poll(() => page.getByRole("button", { name: "Remove Alex" }).count(), { timeout: 3000 }).toBe(0);
    await tabTo(page, "Stop", "Shift+Tab");
    await page.keyboard.press(" ");
    await setStatus(page, "stopping");
    await page.keyboard.press("Enter");
    await setStatus(page, "stopped");
    await page.getByRole("button", { name: "Start", exact: true }).waitFor();
    expect(await focused(page)).toBe("Start");
    expect(await commands(page, "server_")).toEqual([
      "server_start", "server_command", "server_command", "server_command", "server_stop",
    ]);
    expect(await pageMoves(page)).toEqual([]);
    await context.close();
  });

  it("picks, plays, cancels, toggles and removes content, and deletes an instance, by keys", async () => {
    const { context, page } = await open();
    // The picker's menu: arrows walk it, Enter picks, Escape closes it unpicked.
    await tabTo(page, page.locator(".picker-button"));
    await page.keyboard.press("ArrowDown");
    await page.getByRole("listbox", { name: "Instances" }).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".picker-button").innerText()).toContain("Beta");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("listbox").count()).toBe(0);
    expect(await page.locator(".picker-button").evaluate((button) => button === document.activeElement)).toBe(true);

    await tabTo(page, page.locator(".play-button"));
    await page.keyboard.press("Enter");
    await emit(page, "game-status", { id: "b", status: "preparing", message: "Downloading game", progress: 0.1 });
    await page.locator(".play-label", { hasText: "Cancel" }).waitFor();
    // A fresh press, once the first is well over, cancels.
    await page.waitForTimeout(600);
    await page.keyboard.press(" ");
    expect(await commands(page, "game_")).toEqual(["game_launch", "game_kill"]);
    await emit(page, "game-status", { id: "b", status: "exited", message: null, progress: null });

    await tabTo(page, page.locator(".instance-item", { hasText: "Alpha" }));
    await page.keyboard.press("Enter");
    await tabTo(page, page.getByRole("switch", { name: "Enable One" }));
    await page.keyboard.press(" ");
    await expect.poll(() => page.getByRole("switch", { name: "Enable One" }).getAttribute("aria-checked")).toBe("false");
    await tabTo(page, "Remove One");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("button", { name: "Remove One" }).count()).toBe(0);

    await tabTo(page, page.getByRole("tab", { name: "Details" }));
    await page.keyboard.press("Enter");
    await tabTo(page, "Delete");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(600);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".instance-item").count()).toBe(1);
    expect(await pageMoves(page)).toEqual([]);
    await context.close();
  });
});
