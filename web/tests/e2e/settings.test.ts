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

const ACCOUNT = { uuid: "u", name: "Steve", skinUrl: null, clientId: "cid" };
const CODE = { deviceCode: "dev", userCode: "ABCD-1234", verificationUri: "https://login.example/link", interval: 5, expiresIn: 900 };
const record = (settings: Record<string, unknown>) => recordOf({ settings });
const settingsOf = async (page: Page) => ((await storedRecord(page)) as { state: { settings: Record<string, unknown> } }).state.settings;
const commands = async (page: Page) =>
  (await shellCalls(page)).flatMap((call) => ("command" in call && call.command !== "account_get" ? [call] : []));

async function openSettings(options: Parameters<typeof openPage>[2]) {
  const opened = await openPage(browser, inject("pageUrl"), options);
  await opened.page.locator(".sidebar").getByRole("button", { name: "Settings" }).click();
  return opened;
}

describe("the settings page", () => {
  it("saves every field on change, trimming only the client ID and the key", async () => {
    const { context, page } = await openSettings({ shell: {} });
    await page.getByRole("textbox", { name: "Azure client ID" }).fill("  abc  ");
    await page.getByRole("textbox", { name: "Java executable" }).fill(" /opt/java ");
    await page.getByRole("textbox", { name: "JVM arguments" }).fill("-Xss1M ");
    await page.getByLabel("CurseForge API key").fill(" key ");
    expect(await page.getByLabel("CurseForge API key").getAttribute("type")).toBe("password");
    await page.getByRole("switch", { name: "Close on game start" }).click();
    const memory = page.getByRole("slider", { name: "Maximum memory" });
    await memory.focus();
    await page.keyboard.press("End");
    expect(await page.locator(".range-value").textContent()).toBe("16.0 GB");
    await page.keyboard.press("ArrowLeft");
    expect(await settingsOf(page)).toMatchObject({
      azureClientId: "abc", javaPath: " /opt/java ", jvmArgs: "-Xss1M ", curseforgeKey: "key",
      closeOnLaunch: true, memoryMb: 15872,
    });
    await page.keyboard.press("Home");
    expect(await page.locator(".range-value").textContent()).toBe("1.0 GB");
    await context.close();
  });

  it("signs out and turns to the signed-out form", async () => {
    const { context, page } = await openSettings({ shell: { results: { account_get: ACCOUNT } } });
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
    await page.getByRole("dialog", { name: "Sign in with Microsoft" }).waitFor();
    expect((await commands(page))[0]).toEqual({ command: "account_logout", args: {} });
    expect(await page.locator(".settings .notice").count()).toBe(0);
    await context.close();
  });

  it("says so when the keyring kept the sign-in", async () => {
    const kept = "Signed out, but your keyring is locked, so your saved sign-in is still in it.";
    const { context, page } = await openSettings({ shell: { results: { account_get: ACCOUNT, account_logout: kept } } });
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Sign in with Microsoft" }).waitFor();
    expect(await page.getByRole("alert").innerText()).toBe(kept);
    await context.close();
  });

  it("stays signed in and says why when the host could not sign out", async () => {
    const busy = "Another copy of Korvanta is busy with your sign-in. Try again in a moment.";
    const { context, page } = await openSettings({
      shell: { results: { account_get: ACCOUNT }, failures: { account_logout: busy } },
    });
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toBe(busy);
    expect(await page.locator(".account-row").innerText()).toContain("Steve");
    expect(await page.getByRole("button", { name: "Sign out" }).isEnabled()).toBe(true);
    await context.close();
  });

  it("keeps the keyboard on Sign out after a failed sign-out, so pressing it again asks again", async () => {
    const busy = "Another copy of Korvanta is busy with your sign-in. Try again in a moment.";
    const { context, page } = await openSettings({
      shell: { results: { account_get: ACCOUNT }, failures: { account_logout: busy } },
    });
    await page.getByRole("button", { name: "Sign out" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("alert").waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Sign out");
    await page.waitForTimeout(600); // past the span in which a repeated key is taken for a held one
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await commands(page)).length).toBe(2);
    expect(await page.getByRole("alert").innerText()).toBe(busy);
    await context.close();
  });

  it("takes one sign-out while the host still works on it", async () => {
    const { context, page } = await openSettings({ shell: { results: { account_get: ACCOUNT }, held: ["account_logout"] } });
    await page.getByRole("button", { name: "Sign out" }).click();
    const pending = page.getByRole("button", { name: "Signing out…" });
    expect(await pending.isDisabled()).toBe(true);
    await pending.click({ force: true });
    expect(await commands(page)).toEqual([{ command: "account_logout", args: {} }]);
    await context.close();
  });
});

describe("the sign-in dialog", () => {
  it("asks for a client ID, shows the code and stores the account when the host finishes", async () => {
    const { context, page } = await openSettings({
      shell: { results: { account_login_start: CODE, account_login_finish: ACCOUNT } },
    });
    await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in with Microsoft" });
    const continueButton = dialog.getByRole("button", { name: "Continue" });
    expect(await dialog.locator("ol li").count()).toBe(4);
    expect(await continueButton.isDisabled()).toBe(true);
    await dialog.getByRole("textbox").fill("  cid  ");
    await continueButton.click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await commands(page)).toEqual([
      { command: "account_login_cancel", args: {} },
      { command: "account_login_start", args: { clientId: "cid" } },
      { command: "account_login_finish", args: { clientId: "cid", deviceCode: "dev", interval: 5 } },
      { command: "account_login_cancel", args: {} },
    ]);
    expect(await page.locator(".account-row").innerText()).toContain("Steve");
    expect(await settingsOf(page)).toMatchObject({ azureClientId: "cid" });
    await context.close();
  });

  it("shows the code while waiting, copies it, cancels once on close and ignores the late answer", async () => {
    const { context, page } = await openSettings({
      shell: { results: { account_login_start: CODE }, held: ["account_login_finish"] },
      storedRecord: record({ azureClientId: "cid" }),
    });
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in with Microsoft" });
    await dialog.getByText("ABCD-1234").waitFor();
    await dialog.getByRole("button", { name: "Open login.example/link" }).click();
    await dialog.getByRole("button", { name: "Copy code" }).click();
    await dialog.locator(".code-box .lucide-check").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("ABCD-1234");
    await expect.poll(() => dialog.locator(".code-box .lucide-copy").count(), { timeout: 3000 }).toBe(1);

    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    expect(await commands(page)).toEqual([
      { command: "account_login_start", args: { clientId: "cid" } },
      { command: "account_login_finish", args: { clientId: "cid", deviceCode: "dev", interval: 5 } },
      { command: "open_url", args: { url: "https://login.example/link" } },
      { command: "account_login_cancel", args: {} },
    ]);
    await page.evaluate((account) => window.__fakeShell!.release("account_login_finish", account), ACCOUNT);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(await page.getByRole("button", { name: "Sign in with Microsoft" }).count()).toBe(1);
    expect(await page.locator(".account-row").count()).toBe(0);
    await context.close();
  });

  it("offers another try or another client ID after a failure, showing the host's text", async () => {
    const text = "Microsoft doesn't know this client ID.";
    const { context, page } = await openSettings({
      shell: { failures: { account_login_start: text } },
      storedRecord: record({ azureClientId: "wrong" }),
    });
    await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in with Microsoft" });
    await expect.poll(() => dialog.locator(".notice.error").textContent()).toBe(text);
    await dialog.getByRole("button", { name: "Try again" }).click();
    await expect.poll(async () => (await commands(page)).filter((call) => call.command === "account_login_start").length).toBe(2);
    await dialog.getByRole("button", { name: "Change client ID" }).click();
    expect(await dialog.getByRole("textbox").inputValue()).toBe("wrong");
    expect(await settingsOf(page)).toMatchObject({ azureClientId: "" });
    await dialog.getByRole("button", { name: "Close" }).click();
    expect(await page.getByRole("textbox", { name: "Azure client ID" }).getAttribute("placeholder")).toBe("Not set");
    expect(await page.getByRole("textbox", { name: "Azure client ID" }).inputValue()).toBe("");
    await context.close();
  });
});
