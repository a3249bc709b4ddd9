// Keys that an input method takes while the user composes text (Chinese, Japanese, Korean...):
// Escape drops a candidate and Enter confirms one; neither is meant for the page.
import type { Browser, CDPSession, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, recordOf, shellCalls } from "./browser";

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

/** The input method of the focused field, as the browser's own input methods drive it. */
async function inputMethod(page: Page) {
  const session: CDPSession = await page.context().newCDPSession(page);
  return {
    compose: (text: string) => session.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length }),
    confirm: (text: string) => session.send("Input.insertText", { text }),
  };
}

async function open() {
  const opened = await openPage(browser, inject("pageUrl"), { shell: {}, storedRecord: recordOf({ servers: [SERVER] }) });
  return { ...opened, ime: await inputMethod(opened.page) };
}

describe("keys of an input method's composition", () => {
  it("leave a New instance or New server dialog open with its name", async () => {
    const { context, page, ime } = await open();
    const dialogs = [
      { opener: page.locator(".sidebar").getByRole("button", { name: "New instance" }), name: "New instance" },
      { opener: page.getByRole("button", { name: "New server" }), name: "New server" },
    ];
    await page.getByRole("button", { name: "Servers", exact: true }).click();
    for (const { opener, name } of dialogs) {
      await opener.click();
      const dialog = page.getByRole("dialog", { name });
      const field = dialog.getByRole("textbox", { name: "Name" });
      await field.pressSequentially("Base ");
      await ime.compose("bei");
      await page.keyboard.press("Escape");
      expect(await dialog.count()).toBe(1);
      await ime.confirm("北");
      expect(await field.inputValue()).toBe("Base 北");
      // Once the composition is over, Escape is the page's again.
      await page.keyboard.press("Escape");
      await expect.poll(() => dialog.count()).toBe(0);
    }
    await context.close();
  });

  it("keep Enter from sending a half-typed console command or leaving a field that saves on leaving", async () => {
    const { context, page, ime } = await open();
    await page.getByRole("button", { name: "Servers", exact: true }).click();
    await page.evaluate(() => window.__fakeShell!.emit("server-status", { id: "s1", status: "running", message: null }));
    const command = page.getByRole("textbox", { name: "Server command" });
    await command.click();
    await command.pressSequentially("say ");
    await ime.compose("nihao");
    await page.keyboard.press("Enter");
    await ime.confirm("你好");
    await page.keyboard.press("Enter");
    const sent = (await shellCalls(page)).flatMap((call) => ("command" in call && call.command === "server_command" ? [call.args] : []));
    expect(sent).toEqual([{ id: "s1", command: "say 你好" }]);

    await page.getByRole("tab", { name: "Settings" }).click();
    const name = page.getByRole("textbox", { name: "Name" });
    await name.click();
    await name.press("End");
    await ime.compose("cheng");
    await page.keyboard.press("Enter");
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(true);
    await ime.confirm("城");
    await page.keyboard.press("Enter");
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(false);
    await expect.poll(() => page.locator(".server-title h2").textContent()).toBe("Castle城");
    await context.close();
  });
});
