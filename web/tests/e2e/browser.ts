import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { fakeShellScript, type FakeCall, type FakeShellOptions } from "../fake-shell";

export function launchBrowser(): Promise<Browser> {
  // Playwright gives every launch its own fresh temporary profile.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

export interface OpenOptions {
  /** Install the fake shell bridge (absent: a plain browser). */
  shell?: FakeShellOptions;
  /** Stored under the page's local-storage key before the page's script runs. */
  storedRecord?: string;
  /** The window's inner size; the default size of the real window when absent. */
  viewport?: { width: number; height: number };
  /** Hold the page's script back until `releaseScript` is called: the built first screen alone is shown. */
  holdScript?: boolean;
  /** Open in this context, with the storage its earlier pages left, instead of a fresh one. */
  context?: BrowserContext;
}

/** A fresh context (empty storage), or the one given, with the page opened in it. */
export async function openPage(browser: Browser, url: string, options: OpenOptions = {}) {
  const context = options.context ?? (await freshContext(browser, options.viewport));
  const page: Page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // What the page warns of (React's hydration mismatches among them), from the first script on.
  const warnings: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") warnings.push(message.text());
  });
  if (options.storedRecord !== undefined) {
    // Only once: a reload must see what the page itself wrote.
    await page.addInitScript((record) => {
      if (!sessionStorage.getItem("seeded")) {
        localStorage.setItem("korvanta", record);
        sessionStorage.setItem("seeded", "1");
      }
    }, options.storedRecord);
  }
  if (options.shell) await page.addInitScript({ content: fakeShellScript(options.shell) });
  let releaseScript = () => {};
  if (options.holdScript) {
    const held = new Promise<void>((release) => (releaseScript = release));
    await page.route(/\/assets\/[^/]+\.js$/, async (route) => {
      await held;
      await route.continue();
    });
  }
  await page.goto(url, { waitUntil: "commit" });
  // The built first screen shows before the script has run; the page is ready once React has taken it over.
  await page.locator(options.holdScript ? ".shell" : "#root[data-ready] .shell").waitFor();
  return { context, page, errors, warnings, releaseScript };
}

async function freshContext(browser: Browser, viewport = { width: 1180, height: 720 }): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport });
  // Tests never leave the loopback address: anything else fails unless a test serves it itself.
  await context.route((url) => url.hostname !== "127.0.0.1", (route) => route.abort("internetdisconnected"));
  return context;
}

/** The text the page keeps in local storage for `state`, in the current record version. */
export const recordOf = (state: Record<string, unknown>) => JSON.stringify({ state, version: 1 });

/** An instance of the only game version, with nothing added to it. */
export const emptyInstance = (id: string, name: string, loader: string) =>
  ({ id, name, loader, gameVersion: "26.3", createdAt: 1, content: [] });

export const shellCalls = (page: Page): Promise<FakeCall[]> =>
  page.evaluate(() => window.__fakeShell?.calls ?? []);

export const windowCalls = async (page: Page): Promise<string[]> =>
  (await shellCalls(page)).flatMap((call) => ("window" in call ? [call.window] : []));

export const storedRecord = (page: Page): Promise<unknown> =>
  page.evaluate(() => JSON.parse(localStorage.getItem("korvanta") ?? "null"));

/** The account the fake shell is signed in with. */
export const ACCOUNT = { uuid: "u", name: "Steve", skinUrl: null, clientId: "c" };

/** A mod from Modrinth in an instance's list, named `id`. */
export const modEntry = (id: string) =>
  ({ id: `modrinth:${id}`, source: "modrinth", kind: "mod", slug: id, title: id, author: "a", iconUrl: null, enabled: true });

/** A Paper server whose EULA is accepted. */
export const PAPER_SERVER = {
  id: "s1", name: "Castle", type: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true, createdAt: 1,
  properties: { difficulty: "hard" }, jvmArgs: "", aikarFlags: false, autoRestart: false,
};
