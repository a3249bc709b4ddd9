// A double-click whose first click replaces the control under the pointer: the second click was meant
// for the control that went, and the one that took its place must not take it.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { ACCOUNT, launchBrowser, modEntry, openPage, recordOf, shellCalls, storedRecord } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const SERVER = {
  id: "s1", name: "Castle", type: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true, createdAt: 1,
  properties: {}, jvmArgs: "", aikarFlags: false, autoRestart: false,
};
const INSTANCE = { id: "a", name: "Alpha", loader: "fabric", gameVersion: "26.3", createdAt: 1, content: [] };
const STORED = recordOf({ instances: [INSTANCE], selectedId: "a", servers: [SERVER], selectedServerId: "s1" });

/** The commands sent whose names begin with `prefix`, leaving out reads of files and folders. */
const commandsOf = async (page: Page, prefix: string) =>
  (await shellCalls(page)).flatMap((call) =>
    "command" in call && call.command.startsWith(prefix) && !/read_file|folder/.test(call.command) ? [call.command] : [],
  );

const emitStatus = (page: Page, status: string) =>
  page.evaluate((status) => window.__fakeShell!.emit("server-status", { id: "s1", status, message: null }), status);

/** Gives `control` the focus, as a user who tabbed to it. */
const focusOn = (control: Locator) => control.focus();

/** The middle of `control`. */
async function middleOf(control: Locator): Promise<{ x: number; y: number }> {
  const box = (await control.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The second press of a double-click, at `at`. */
async function secondPress(page: Page, at: { x: number; y: number }) {
  await page.mouse.move(at.x, at.y);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
}

async function open(page: "Servers" | "Home" | "Settings" | null = null) {
  const opened = await openPage(browser, inject("pageUrl"), { shell: { results: { account_get: ACCOUNT } }, storedRecord: STORED });
  await opened.page.locator(".account-name", { hasText: "Steve" }).waitFor();
  if (page) await opened.page.getByRole("button", { name: page, exact: true }).click();
  return opened;
}

describe("a double-click on a control that its first click replaces", () => {
  it("starts a server once: Stop and Force stop drawn in Start's place take no click", async () => {
    const { context, page, errors } = await open("Servers");
    const start = page.getByRole("button", { name: "Start", exact: true });
    const box = (await start.boundingBox())!;
    const y = box.y + box.height / 2;
    // In Start's middle the second click would land on Stop, at its right edge on Force stop.
    for (const x of [box.x + box.width / 2, box.x + box.width - 3]) {
      await page.mouse.dblclick(x, y);
      await page.getByRole("button", { name: "Stop", exact: true }).waitFor();
      await emitStatus(page, "stopped");
      await start.waitFor();
    }
    expect(await commandsOf(page, "server_")).toEqual(["server_start", "server_start"]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("does not start again from Force stop when the server stops between the two clicks", async () => {
    const { context, page } = await open("Servers");
    await page.getByRole("button", { name: "Start", exact: true }).click();
    await emitStatus(page, "running");
    const at = await middleOf(page.getByRole("button", { name: "Force stop" }));
    await page.mouse.click(at.x, at.y);
    await emitStatus(page, "stopped");
    const start = page.getByRole("button", { name: "Start", exact: true });
    await start.waitFor();
    // Start now lies under the pointer.
    expect(await start.evaluate((button, at) => button.contains(document.elementFromPoint(at.x, at.y)), at)).toBe(true);
    await secondPress(page, at);
    expect(await commandsOf(page, "server_")).toEqual(["server_start", "server_kill"]);
    // A fresh click starts it again.
    await page.mouse.click(at.x, at.y);
    expect(await commandsOf(page, "server_")).toEqual(["server_start", "server_kill", "server_start"]);
    await context.close();
  });

  it("launches a game once from Play in the launch bar and in the instance's header", async () => {
    const { context, page } = await open();
    await page.locator(".play-button").dblclick();
    await page.locator(".play-label", { hasText: "Cancel" }).waitFor();
    await page.locator(".instance-item", { hasText: "Alpha" }).click();
    await page.evaluate(() => window.__fakeShell!.emit("game-status", { id: "a", status: "exited", message: null, progress: null }));
    await page.locator(".page-header-actions").getByRole("button", { name: "Play" }).dblclick();
    await page.locator(".page-header-actions").getByRole("button", { name: "Cancel" }).waitFor();
    expect(await commandsOf(page, "game_")).toEqual(["game_launch", "game_launch"]);
    await context.close();
  });

  it("arms Delete without confirming it, and keeps open the dialog that a button opened", async () => {
    const { context, page } = await open();
    await page.locator(".instance-item", { hasText: "Alpha" }).click();
    await page.getByRole("tab", { name: "Details" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).dblclick();
    await page.getByRole("button", { name: "Click again to confirm" }).waitFor();
    expect(((await storedRecord(page)) as { state: { instances: unknown[] } }).state.instances).toHaveLength(1);

    // The second press lands on the overlay the first one put over the button.
    await page.getByRole("button", { name: "Servers", exact: true }).click();
    await page.getByRole("button", { name: "New server" }).dblclick();
    await page.evaluate(() => new Promise(requestAnimationFrame));
    expect(await page.getByRole("dialog", { name: "New server" }).count()).toBe(1);
    await context.close();
  });
});

describe("a key press repeated on a control that its first press replaced", () => {
  const pressTwice = async (page: Page) => {
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
  };
  const holdDown = async (page: Page) => {
    await page.keyboard.down("Enter");
    for (let repeat = 0; repeat < 3; repeat += 1) await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
  };
  // Space presses as it comes up: the first press ends before its repeats begin.
  const spaceHeld = async (page: Page) => {
    await page.keyboard.down(" ");
    await page.keyboard.up(" ");
    for (let repeat = 0; repeat < 3; repeat += 1) await page.keyboard.down(" ");
    await page.keyboard.up(" ");
  };

  it.each([
    ["Enter twice", pressTwice],
    ["Enter held down", holdDown],
    ["Space held down", spaceHeld],
  ])("starts a server once on %s, and Stop then takes a fresh press", async (_, keys) => {
    const { context, page } = await open("Servers");
    await focusOn(page.getByRole("button", { name: "Start", exact: true }));
    await keys(page);
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor();
    expect(await commandsOf(page, "server_")).toEqual(["server_start"]);
    // A press made once the double-press time is over is the user's own.
    await page.waitForTimeout(600);
    await page.keyboard.press("Enter");
    expect(await commandsOf(page, "server_")).toEqual(["server_start", "server_stop"]);
    await context.close();
  });

  /** A running server's page, with the focus on its Stop as a user who tabbed to it. */
  const runningWithStopFocused = async () => {
    const opened = await open("Servers");
    await opened.page.getByRole("button", { name: "Start", exact: true }).click();
    await emitStatus(opened.page, "running");
    await focusOn(opened.page.getByRole("button", { name: "Stop", exact: true }));
    return opened;
  };

  it("does not force a stop on Enter again at Stopping..., which keeps the focus", async () => {
    const { context, page } = await runningWithStopFocused();
    await page.keyboard.press("Enter");
    await emitStatus(page, "stopping");
    const stopping = page.getByRole("button", { name: "Stopping..." });
    await stopping.waitFor();
    expect(await stopping.getAttribute("aria-disabled")).toBe("true");
    // A second later, well past any repeat: a fresh press, on the control the user chose.
    await page.waitForTimeout(1000);
    expect(await stopping.evaluate((button) => button === document.activeElement)).toBe(true);
    await page.keyboard.press("Enter");
    await page.keyboard.press(" ");
    expect(await commandsOf(page, "server_")).toEqual(["server_start", "server_stop"]);
    await context.close();
  });

  it("cancels a launch on Space whose label changed while the key was down", async () => {
    const { context, page } = await open();
    const play = page.locator(".play-button");
    await play.click();
    const progress = (count: number) =>
      page.evaluate((count) => window.__fakeShell!.emit("game-status", {
        id: "a", status: "preparing", message: `Downloading game (${count}/10)`, progress: count / 10,
      }), count);
    await progress(1);
    await page.locator(".play-sub", { hasText: "(1/10)" }).waitFor();
    await page.waitForTimeout(600);
    await play.focus();
    await page.keyboard.down(" ");
    await progress(2);
    await page.locator(".play-sub", { hasText: "(2/10)" }).waitFor();
    await page.keyboard.up(" ");
    expect(await commandsOf(page, "game_")).toEqual(["game_launch", "game_kill"]);
    await context.close();
  });

  it.each([
    ["Enter twice", pressTwice],
    ["Enter held down", holdDown],
  ])("removes one entry on %s, leaving the next entry's switch where the focus went alone", async (_, keys) => {
    const instance = { ...INSTANCE, content: [modEntry("One"), modEntry("Two")] };
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: ACCOUNT } },
      storedRecord: recordOf({ instances: [instance], selectedId: "a" }),
    });
    await page.locator(".instance-item", { hasText: "Alpha" }).click();
    await focusOn(page.getByRole("button", { name: "Remove One" }));
    await keys(page);
    const enableTwo = page.getByRole("switch", { name: "Enable Two" });
    await expect.poll(() => enableTwo.evaluate((control) => control === document.activeElement)).toBe(true);
    expect(await enableTwo.getAttribute("aria-checked")).toBe("true");
    expect((await storedRecord(page)) as { state: { instances: { content: unknown[] }[] } }).toMatchObject({
      state: { instances: [{ content: [{ title: "Two", enabled: true }] }] },
    });
    await context.close();
  });

  it("opens the New instance dialog on Enter held down, and its repeats create nothing from the name field", async () => {
    const { context, page } = await open();
    await focusOn(page.locator(".sidebar").getByRole("button", { name: "New instance" }));
    await holdDown(page);
    expect(((await storedRecord(page)) as { state: { instances: unknown[] } }).state.instances).toHaveLength(1);
    expect(await page.getByRole("dialog", { name: "New instance" }).count()).toBe(1);
    const name = page.getByRole("dialog").getByRole("textbox", { name: "Name" });
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(true);
    // Enter pressed afresh in the field is the user's own: it creates the instance.
    await page.keyboard.press("Enter");
    expect(((await storedRecord(page)) as { state: { instances: unknown[] } }).state.instances).toHaveLength(2);
    await context.close();
  });

  it.each(["Create instance", "Cancel"])("closes the New instance dialog once on Enter twice at %s: the opener the focus goes back to takes no repeat", async (name) => {
    const { context, page } = await open();
    const opener = page.locator(".sidebar").getByRole("button", { name: "New instance" });
    await opener.click();
    await focusOn(page.getByRole("dialog").getByRole("button", { name }));
    await pressTwice(page);
    expect(await opener.evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await page.getByRole("dialog").count()).toBe(0);
    await context.close();
  });

  it("creates one instance on Enter twice in the Name field: the opener the focus goes back to takes no repeat", async () => {
    const { context, page } = await open();
    const opener = page.locator(".sidebar").getByRole("button", { name: "New instance" });
    await opener.click();
    await focusOn(page.getByRole("dialog").getByRole("textbox", { name: "Name" }));
    await pressTwice(page);
    expect(await opener.evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(((await storedRecord(page)) as { state: { instances: unknown[] } }).state.instances).toHaveLength(2);
    await context.close();
  });

  it("removes a server on Enter twice at its armed Remove, starting nothing from the next server's Start where the focus goes", async () => {
    const servers = [SERVER, { ...SERVER, id: "s2", name: "Bastion" }];
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: ACCOUNT } },
      storedRecord: recordOf({ instances: [INSTANCE], selectedId: "a", servers, selectedServerId: "s1" }),
    });
    await page.locator(".sidebar").getByRole("button", { name: "Servers", exact: true }).click();
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Remove", exact: true }).click();
    await page.waitForTimeout(600);
    await focusOn(page.getByRole("button", { name: "Click again to confirm" }));
    await pressTwice(page);
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest(".server-head-actions") !== null)).toBe(true);
    expect(await commandsOf(page, "server_")).toEqual([]);
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).innerText.trim())).toBe("Start");
    await context.close();
  });

  it("sends a console command once while Enter is held down and the server is slow to take it", async () => {
    const { context, page } = await openPage(browser, inject("pageUrl"), {
      shell: { results: { account_get: ACCOUNT }, held: ["server_command"] },
      storedRecord: STORED,
    });
    await page.locator(".sidebar").getByRole("button", { name: "Servers", exact: true }).click();
    await emitStatus(page, "running");
    const command = page.getByRole("textbox", { name: "Server command" });
    await command.fill("say hi");
    await command.focus();
    await holdDown(page);
    expect(await commandsOf(page, "server_command")).toEqual(["server_command"]);
    await context.close();
  });

  it("starts nothing on Space let go at Start, when the server stopped by itself while the key was down on Stop", async () => {
    const { context, page } = await runningWithStopFocused();
    await page.keyboard.down(" ");
    await emitStatus(page, "stopped");
    await page.getByRole("button", { name: "Start", exact: true }).waitFor();
    await page.keyboard.up(" ");
    expect(await commandsOf(page, "server_")).toEqual(["server_start"]);
    // A press made once the double-press time is over is the user's own.
    await page.waitForTimeout(600);
    await page.keyboard.press(" ");
    expect(await commandsOf(page, "server_")).toEqual(["server_start", "server_start"]);
    await context.close();
  });

  it("counts the repeat time from the first press: Enter every 300 ms confirms an armed Delete at the third", async () => {
    const { context, page } = await open();
    await page.locator(".instance-item", { hasText: "Alpha" }).click();
    await page.getByRole("tab", { name: "Details" }).click();
    // The page's clock moves only when the test moves it: the presses come exactly 300 ms apart.
    await page.clock.install();
    await focusOn(page.getByRole("button", { name: "Delete", exact: true }));
    await page.keyboard.press("Enter");
    await page.clock.runFor(300);
    await page.keyboard.press("Enter");
    expect(await page.getByRole("button", { name: "Click again to confirm" }).count()).toBe(1);
    await page.clock.runFor(300);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".instance-item").count()).toBe(0);
    await context.close();
  });

  it("loads the next page once on Enter twice, adding nothing from the row the focus waits on", async () => {
    const { context, page } = await open();
    let answerSecondPage = () => {};
    const secondPageAsked = new Promise<void>((asked) => {
      void page.route("https://api.modrinth.com/v2/search?**", async (route) => {
        const offset = Number(new URL(route.request().url()).searchParams.get("offset"));
        if (offset > 0) {
          asked();
          await new Promise<void>((answer) => (answerSecondPage = answer));
        }
        const hits = Array.from({ length: 20 }, (_, i) => ({
          project_id: `p${offset + i}`, slug: "s", title: `Project ${offset + i}`, author: "dev", description: "", downloads: 1,
        }));
        await route.fulfill({ contentType: "application/json", body: JSON.stringify({ total_hits: 60, hits }) });
      });
    });
    await page.locator(".sidebar").getByRole("button", { name: "Browse", exact: true }).click();
    await focusOn(page.getByRole("button", { name: "Load more" }));
    await pressTwice(page);
    await secondPageAsked;
    answerSecondPage();
    await expect.poll(() => page.locator(".result-title").count()).toBe(40);
    expect(await page.getByRole("button", { name: "Added" }).count()).toBe(0);
    await context.close();
  });
});
