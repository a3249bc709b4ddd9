// The page by keyboard alone: modal dialogs hold the focus, and the instance picker's menu is a menu.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { emptyInstance, launchBrowser, openPage, recordOf } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const STORED = recordOf({
  instances: [emptyInstance("a", "Alpha", "fabric"), emptyInstance("b", "Beta", "vanilla"), emptyInstance("c", "Gamma", "forge")],
  selectedId: "a",
});

const open = () => openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: STORED });

/** A short description of the focused element: its label, or its text. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return "(nothing)";
    return el.getAttribute("aria-label") || el.innerText.trim() || el.getAttribute("placeholder") || el.tagName;
  });
const focusInside = (locator: Locator) => locator.evaluate((el) => el.contains(document.activeElement));

/** Presses `key` `times` times; answers whether the focus stayed inside and what it visited. */
async function walk(page: Page, within: Locator, key: string, times: number) {
  const visited: string[] = [];
  let stayed = true;
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    stayed &&= await focusInside(within);
    visited.push(await focused(page));
  }
  return { stayed, visited };
}

interface DialogCase {
  name: string;
  /** Moves to the page that holds the opener and answers the opener. */
  opener(page: Page): Promise<Locator>;
}

const DIALOGS: DialogCase[] = [
  { name: "New instance", opener: async (page) => page.locator(".sidebar").getByRole("button", { name: "New instance" }) },
  {
    name: "New server",
    opener: async (page) => {
      await page.locator(".sidebar").getByRole("button", { name: "Servers" }).click();
      return page.locator(".main").getByRole("button", { name: "Create server" });
    },
  },
  { name: "Sign in with Microsoft", opener: async (page) => page.locator(".sidebar").getByRole("button", { name: /Sign in/ }) },
];

describe.each(DIALOGS)("the $name dialog", ({ name, opener }) => {
  it("keeps Tab and Shift+Tab among its own controls, closes on Escape and gives the focus back", async () => {
    const { context, page } = await open();
    const button = await opener(page);
    await button.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name });
    await dialog.waitFor();
    expect(await focusInside(dialog)).toBe(true);

    const controls = await dialog.evaluate(
      (box) => box.querySelectorAll("button:not(:disabled), input:not(:disabled), select, a[href]").length,
    );
    const forward = await walk(page, dialog, "Tab", controls + 2);
    expect(forward.stayed).toBe(true);
    // Round the dialog and on: the first control comes again.
    expect(forward.visited.slice(controls)).toEqual(forward.visited.slice(0, 2));
    const back = await walk(page, dialog, "Shift+Tab", controls + 2);
    expect(back.stayed).toBe(true);
    expect(new Set(back.visited)).toEqual(new Set(forward.visited));

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await button.evaluate((el) => el === document.activeElement)).toBe(true);
    await context.close();
  });
});

describe("the instance picker's menu", () => {
  const options = (page: Page) => page.getByRole("listbox", { name: "Instances" }).locator(".picker-option");

  it("is reached and walked by keyboard, with a visible focus ring", async () => {
    const { context, page } = await open();
    const button = page.locator(".picker-button");
    const menu = page.getByRole("listbox", { name: "Instances" });
    await button.focus();
    await page.keyboard.press("Enter");
    await menu.waitFor();
    // The focus starts on the current instance.
    expect(await focused(page)).toContain("Alpha");
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement!);
      return [style.outlineStyle, style.outlineWidth];
    });
    expect(ring).toEqual(["solid", "2px"]);

    const arrows = await walk(page, menu, "ArrowDown", 4);
    expect(arrows.stayed).toBe(true);
    expect(arrows.visited.map((text) => text.split("\n")[0])).toEqual(["Beta", "Gamma", "New instance", "Alpha"]);
    expect((await walk(page, menu, "ArrowUp", 1)).visited[0]).toBe("New instance");
    const tabs = await walk(page, menu, "Tab", 2);
    expect(tabs.stayed).toBe(true);
    expect(tabs.visited.map((text) => text.split("\n")[0])).toEqual(["Alpha", "Beta"]);
    expect((await walk(page, menu, "Shift+Tab", 1)).visited[0].split("\n")[0]).toBe("Alpha");
    expect(await options(page).count()).toBe(4);

    // Enter chooses; the menu closes and the focus is back on the picker.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => menu.count()).toBe(0);
    expect(await button.innerText()).toContain("Beta");
    expect(await button.evaluate((el) => el === document.activeElement)).toBe(true);

    // Space chooses too; Escape closes without choosing.
    await page.keyboard.press("ArrowUp");
    await menu.waitFor();
    expect(await focused(page)).toContain("Beta");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press(" ");
    await expect.poll(() => button.innerText()).toContain("Gamma");
    await page.keyboard.press("Enter");
    await menu.waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => menu.count()).toBe(0);
    expect(await button.innerText()).toContain("Gamma");
    expect(await button.evaluate((el) => el === document.activeElement)).toBe(true);
    await context.close();
  });

  it("hands the focus from New instance to the dialog and back to the picker", async () => {
    const { context, page } = await open();
    const button = page.locator(".picker-button");
    await button.focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowUp");
    expect(await focused(page)).toContain("New instance");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "New instance" });
    await dialog.waitFor();
    expect(await focusInside(dialog)).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await button.evaluate((el) => el === document.activeElement)).toBe(true);
    await context.close();
  });
});

describe("a sign-in the host still runs, shown on a page loaded afresh", () => {
  const WITH_CLIENT_ID = recordOf({ ...JSON.parse(STORED).state, settings: { azureClientId: "c" } });
  it.each([
    ["no client ID stored", STORED],
    ["the client ID stored", WITH_CLIENT_ID],
  ])("with %s: takes the focus, starts no sign-in of its own, and Escape closes it and ends the host's", async (_, storedRecord) => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: {}, storedRecord });
    await page.evaluate(() =>
      window.__fakeShell!.emit("sign-in", {
        clientId: "c",
        code: { deviceCode: "d", userCode: "ABCD-EFGH", verificationUri: "https://microsoft.com/devicelogin", interval: 5, expiresIn: 900 },
        error: null,
        polling: true,
      }),
    );
    const dialog = page.getByRole("dialog", { name: "Sign in with Microsoft" });
    await dialog.waitFor();
    expect(await dialog.locator(".user-code").innerText()).toBe("ABCD-EFGH");
    expect(await focusInside(dialog)).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    const commands = () => page.evaluate(() => window.__fakeShell!.calls.map((call) => ("command" in call ? call.command : "")));
    await expect.poll(async () => (await commands()).includes("account_login_cancel")).toBe(true);
    expect(await commands()).not.toContain("account_login_start");
    await context.close();
  });
});
