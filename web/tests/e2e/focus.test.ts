// The keyboard focus when the control that had it goes away: it moves to the control that takes its
// place, never to the page's body.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { FakeShellOptions } from "../fake-shell";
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
  { id: "b", name: "Beta", loader: "fabric", gameVersion: "26.3", createdAt: 2, content: [] },
];
const WHITELIST = JSON.stringify([{ uuid: "1", name: "Alex" }, { uuid: "2", name: "Steve" }]);

async function open(state: Record<string, unknown>, shell: FakeShellOptions = {}) {
  return openPage(browser, inject("pageUrl"), { shell: { results: { account_get: ACCOUNT }, ...shell }, storedRecord: recordOf(state) });
}

/** Presses `control` from the keyboard, as a user who tabbed to it does. */
async function pressWithKeyboard(control: Locator) {
  await control.focus();
  await control.press("Enter");
}

/** What has the focus: its accessible label or text, or "body". */
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    if (!active || active === document.body) return "body";
    return active.getAttribute("aria-label") ?? active.textContent ?? active.tagName;
  });

const setStatus = (page: Page, status: string) =>
  page.evaluate((status) => window.__fakeShell!.emit("server-status", { id: "s1", status, message: null }), status);

const sidebar = (page: Page, name: string) => page.locator(".sidebar").getByRole("button", { name, exact: true });

describe("the focus of a control that goes away", () => {
  it("goes to the new server after Create in an empty list", async () => {
    const { context, page } = await open({ instances: INSTANCES, servers: [] });
    await sidebar(page, "Servers").click();
    await pressWithKeyboard(page.getByRole("button", { name: "Create server" }));
    await page.getByRole("dialog").getByRole("checkbox").check();
    await page.getByRole("dialog").getByRole("textbox", { name: "Name" }).press("Enter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toContain("server-item");
    await context.close();
  });

  it("goes to the next content row, then to Browse content, as entries are removed", async () => {
    const { context, page } = await open({ instances: INSTANCES, selectedId: "a" });
    await page.locator(".instance-item", { hasText: "Alpha" }).click();
    await pressWithKeyboard(page.getByRole("button", { name: "Remove One" }));
    await expect.poll(() => focused(page)).toBe("Enable Two");
    await pressWithKeyboard(page.getByRole("button", { name: "Remove Two" }));
    await expect.poll(() => focused(page)).toBe("Browse content");
    await context.close();
  });

  it("stays in the page after Delete instance, Reset of a property and Sign out", async () => {
    const { context, page } = await open({ instances: INSTANCES, selectedId: "a", servers: [PAPER_SERVER] });
    await page.locator(".instance-item", { hasText: "Alpha" }).click();
    await page.getByRole("tab", { name: "Details" }).click();
    const remove = page.getByRole("button", { name: "Delete", exact: true });
    await pressWithKeyboard(remove);
    // The confirming press comes after the double-press time, which would only arm it again.
    await page.getByRole("button", { name: "Click again to confirm" }).waitFor();
    await page.waitForTimeout(600);
    await page.keyboard.press("Enter");
    await page.locator(".page-header h1", { hasText: "Beta" }).waitFor();
    await expect.poll(() => focused(page)).toBe("Open folder");

    await sidebar(page, "Servers").click();
    await page.getByRole("tab", { name: "Properties" }).click();
    await pressWithKeyboard(page.getByRole("button", { name: "Reset Difficulty" }));
    await expect.poll(() => focused(page)).toBe("Difficulty");

    await sidebar(page, "Settings").click();
    await pressWithKeyboard(page.getByRole("button", { name: "Sign out" }));
    await expect.poll(() => focused(page)).toBe("Sign in with Microsoft");
    await context.close();
  });

  it("stays on a pending control: a share while it is asked for, Stop while the server stops", async () => {
    const { context, page } = await open({ servers: [PAPER_SERVER] }, { held: ["server_upnp_start"] });
    await sidebar(page, "Servers").click();
    await setStatus(page, "running");
    await pressWithKeyboard(page.getByRole("button", { name: "Open port" }));
    await expect.poll(() => focused(page)).toBe("Opening...");

    await pressWithKeyboard(page.getByRole("button", { name: "Stop", exact: true }));
    await setStatus(page, "stopping");
    await expect.poll(() => focused(page)).toBe("Stopping...");
    await setStatus(page, "stopped");
    await expect.poll(() => focused(page)).toBe("Start");
    await context.close();
  });

  it("goes to the next player when one is removed", async () => {
    const { context, page } = await open({ servers: [PAPER_SERVER] }, { files: { "whitelist.json": WHITELIST } });
    await sidebar(page, "Servers").click();
    await setStatus(page, "running");
    await page.getByRole("tab", { name: "Players" }).click();
    await pressWithKeyboard(page.getByRole("button", { name: "Remove Alex" }));
    await page.evaluate((list) => window.__fakeShell!.setFile("whitelist.json", list), JSON.stringify([{ uuid: "2", name: "Steve" }]));
    await expect.poll(() => page.getByRole("button", { name: "Remove Alex" }).count(), { timeout: 3000 }).toBe(0);
    // The next row's Remove was not chosen by the user: the focus goes to the nearest control that
    // removes nothing.
    await expect.poll(() => focused(page)).toBe("Make operator");
    await context.close();
  });

  it("keeps the command field's focus and text while the server stops, and refuses only the sending", async () => {
    const { context, page } = await open({ servers: [PAPER_SERVER] });
    await sidebar(page, "Servers").click();
    await setStatus(page, "running");
    const field = page.getByRole("textbox", { name: "Server command" });
    await field.focus();
    await page.keyboard.type("say hel");
    await setStatus(page, "stopped");
    await page.getByRole("button", { name: "Start", exact: true }).waitFor();
    await page.keyboard.type("lo");
    expect(await focused(page)).toBe("Server command");
    expect(await field.inputValue()).toBe("say hello");
    await page.keyboard.press("Enter");
    await page.getByText("Start the server to send commands.").waitFor();
    expect(await field.inputValue()).toBe("say hello");
    const sent = (await shellCalls(page)).filter((call) => "command" in call && call.command === "server_command");
    expect(sent).toEqual([]);
    await context.close();
  });

  it("goes from a dialog whose opener went while it was open to the control in the opener's place", async () => {
    const { context, page } = await open({}, { held: ["account_get"] });
    await sidebar(page, "Settings").click();
    await pressWithKeyboard(page.getByRole("button", { name: "Sign in with Microsoft" }));
    const dialog = page.getByRole("dialog", { name: "Sign in with Microsoft" });
    await dialog.waitFor();
    // The account comes from the host meanwhile: Settings draws it in the place of the opener.
    await page.evaluate((account) => window.__fakeShell!.release("account_get", account), ACCOUNT);
    await page.locator(".account-row").waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    const place = await page.evaluate(() => {
      const active = document.activeElement!;
      return { inSettings: active.closest(".main") !== null, destructive: active.matches("[data-destructive]") };
    });
    expect(place).toEqual({ inSettings: true, destructive: false });
    await context.close();
  });

  it("goes back to Load more once it has loaded, and to the list when it was the last page", async () => {
    const { context, page } = await open({ instances: INSTANCES, selectedId: "a" });
    await page.route("https://api.modrinth.com/v2/search?**", async (route) => {
      const offset = Number(new URL(route.request().url()).searchParams.get("offset"));
      const hits = Array.from({ length: Math.min(20, 45 - offset) }, (_, i) => ({
        project_id: `p${offset + i}`, slug: "s", title: `Project ${offset + i}`, author: "dev", description: "", downloads: 1,
      }));
      await route.fulfill({ contentType: "application/json", body: JSON.stringify({ total_hits: 45, hits }) });
    });
    await sidebar(page, "Browse").click();
    await pressWithKeyboard(page.getByRole("button", { name: "Load more" }));
    await expect.poll(() => page.locator(".result-title").count()).toBe(40);
    await expect.poll(() => focused(page)).toBe("Load more");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".result-title").count()).toBe(45);
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest(".result-list") !== null)).toBe(true);
    await context.close();
  });

  it("stays where the user left it: a control clicked, then the page's text, then the control goes", async () => {
    const { context, page } = await open({ servers: [PAPER_SERVER] });
    await sidebar(page, "Servers").click();
    await setStatus(page, "running");
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    // A click on text that takes no focus leaves the focus nowhere.
    await page.locator(".server-title h2").click();
    expect(await focused(page)).toBe("body");
    await setStatus(page, "stopping");
    await page.getByRole("button", { name: "Stopping..." }).waitFor();
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await focused(page)).toBe("body");
    await context.close();
  });
});
