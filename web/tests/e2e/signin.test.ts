// A sign-in the host still runs, handed to a page loaded afresh.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, recordOf, shellCalls } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const STORED = recordOf({ instances: [], selectedId: null });

describe("a sign-in whose page died before it asked the host to wait for the approval", () => {
  const CODE = { deviceCode: "d", userCode: "ABCD-EFGH", verificationUri: "https://microsoft.com/devicelogin", interval: 5, expiresIn: 900 };
  it.each([
    ["the host already waits", true, []],
    ["no wait was asked", false, [{ clientId: "c", deviceCode: "d", interval: 5 }]],
  ])("when %s, the page loaded afresh asks it once", async (_, polling, asked) => {
    const { context, page } = await openPage(browser, inject("pageUrl"), { shell: { held: ["account_login_finish"] }, storedRecord: STORED });
    await page.evaluate((signIn) => window.__fakeShell!.emit("sign-in", signIn), { clientId: "c", code: CODE, error: null, polling });
    await page.getByRole("dialog", { name: "Sign in with Microsoft" }).locator(".user-code").waitFor();
    const finishes = async () =>
      (await shellCalls(page)).flatMap((call) => ("command" in call && call.command === "account_login_finish" ? [call.args] : []));
    await expect.poll(finishes).toEqual(asked);
    await context.close();
  });
});
