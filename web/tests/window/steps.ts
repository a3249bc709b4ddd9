/**
 * Steps several journeys share, each done as a user does it in the window.
 */
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { Key } from "selenium-webdriver";
import { poll, type World } from "./world";

const run = promisify(execFile);

/** The launcher's window on the journey's display. */
export async function windowId(): Promise<string> {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Korvanta$"]);
  return stdout.trim().split("\n")[0];
}

/**
 * A key of the display's own keyboard (an X key name: Return, space), as a user gives it to the
 * launcher's window: pressed and let go, or only pressed down or let go.
 */
export async function key(name: string, stroke: "key" | "keydown" | "keyup" = "key"): Promise<void> {
  await run("xdotool", ["windowfocus", "--sync", await windowId(), stroke, name]);
}

/** Gives the keyboard focus to the element matching `css` and showing `text`, as a user who tabbed to it. */
export async function focusOn(world: World, css: string, text = ""): Promise<void> {
  await world.driver.executeScript("arguments[0].focus()", await world.element(css, text));
}

/** The account the fake sign-in hands out. */
export const PLAYER = "Notch";
/** The code the fake identity platform shows. */
export const USER_CODE = "FRWQDE7YL";

/**
 * Erases what a field holds key by key, types `text` and leaves the field with `last` (a field saves
 * when left), as a user does; React sees every key.
 */
export async function fill(world: World, css: string, text: string, last: string = Key.TAB): Promise<void> {
  const field = await world.element(css);
  const erase = Array<string>((await world.value(css)).length).fill(Key.BACK_SPACE);
  await field.sendKeys(Key.END, ...erase, text, last);
}

/**
 * Waits until the text shown by the first element matching `css` (and showing `containing`) passes
 * `check`, and answers it.
 */
export async function shownWhen(
  world: World,
  css: string,
  check: (text: string) => boolean,
  { containing = "", ms }: { containing?: string; ms?: number } = {},
): Promise<string> {
  return poll(
    `${css} to show the expected text`,
    async () => {
      const text = await world.text(css, containing).catch(() => "");
      return check(text) ? text : undefined;
    },
    ms,
  );
}

/** Presses the button whose whole label is `name` (letter case aside). */
export async function press(world: World, name: string): Promise<void> {
  const button = await poll(`a button "${name}"`, async () => {
    for (const candidate of await world.findAll("button")) {
      const label = String(await candidate.getProperty("innerText").catch(() => "")).trim();
      if (label.toLowerCase() === name.toLowerCase() && (await candidate.isEnabled().catch(() => false))) return candidate;
    }
    return undefined;
  });
  await button.click();
}

/** Signs in through Settings with a device code; answers the code the dialog showed. */
export async function signIn(world: World): Promise<string> {
  await world.click(".nav-item", "Settings");
  await world.click("button", "Sign in with Microsoft");
  await fill(world, "input[aria-label='Application (client) ID']", "journey-client-id", Key.ENTER);
  const code = await world.text(".user-code");
  // The fake approves the code after a few polls; the dialog then closes.
  await poll("the sign-in dialog to close", async () => ((await world.findAll(".user-code")).length ? undefined : true));
  await shownWhen(world, ".account-name", (name) => name === PLAYER);
  return code;
}

/** Creates an instance of the loader from the sidebar and answers its name. */
export async function createInstance(world: World, loader: string): Promise<string> {
  await world.click("button[aria-label='New instance']");
  await world.click(".dialog button", loader);
  await world.click(".dialog button[type=submit]");
  return shownWhen(world, ".stage-title", (title) => title.startsWith(loader));
}

/**
 * Notes every text that the element matching `css` shows from now on, as the page draws it (steps can
 * pass faster than a look through the driver); answers a function that reads the notes.
 */
export async function recordShown(world: World, css: string): Promise<() => Promise<string[]>> {
  await world.driver.executeScript(
    `const css = arguments[0];
     const shown = (window.__journeyShown = []);
     const note = () => {
       const text = document.querySelector(css)?.innerText.trim();
       if (text && shown.at(-1) !== text) shown.push(text);
     };
     note();
     new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`,
    css,
  );
  return async () => (await world.driver.executeScript("return window.__journeyShown")) as string[];
}

/** Presses Play on the home page and waits until the game has run and ended; answers the steps shown meanwhile. */
export async function playToTheEnd(world: World): Promise<string[]> {
  await world.click(".nav-item", "Home");
  const shown = await recordShown(world, ".play-sub");
  await world.click(".play-button", "PLAY");
  await poll("the game to run and end", async () => {
    const steps = await shown();
    return steps.includes("Game is running") && (await world.text(".play-label")) === "PLAY" ? steps : undefined;
  }, 90_000);
  return shown();
}

/** The SHA-256 of a text, in hex, as the stand-in game reports its token. */
export const sha256 = (text: string) => createHash("sha256").update(text).digest("hex");

/** The files in `folder` of every instance, below the data folder, sorted. */
export async function instanceFiles(world: World, folder: string): Promise<string[]> {
  const instances = join(world.dataHome, "com.korvanta.launcher", "instances");
  const files: string[] = [];
  for (const instance of await readdir(instances))
    files.push(...(await readdir(join(instances, instance, folder)).catch(() => [] as string[])));
  return files.sort();
}

/** Creates a Paper server on `port` with the EULA accepted, and opens it. */
export async function createPaperServer(world: World, port: number): Promise<void> {
  await world.click(".nav-item", "Servers");
  await world.click("button", "Create server");
  await world.click(".dialog input[type=checkbox]");
  await world.click(".dialog button[type=submit]", "Create Paper server");
  await world.click("[role=tab]", "Settings");
  await fill(world, "input[aria-label=Port]", String(port));
  await shownWhen(world, ".server-head .meta-row", (meta) => meta.includes(`Port ${port}`));
  await world.click("[role=tab]", "Console");
}

export async function startServer(world: World): Promise<void> {
  await press(world, "Start");
  await serverOnline(world);
}

export async function serverOnline(world: World): Promise<void> {
  await shownWhen(world, ".server-pill", (pill) => pill === "Online", { ms: 60_000 });
}

export async function stopServer(world: World): Promise<void> {
  await press(world, "Stop");
  await shownWhen(world, ".server-pill", (pill) => pill === "Stopped", { ms: 30_000 });
}
