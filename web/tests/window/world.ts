/**
 * The real program for one journey: korvanta-fakes on 127.0.0.1, WebKitWebDriver, and the shipped
 * launcher that the driver starts with its automation flag, in a data folder of the journey's own.
 * tests/e2e/window_journeys.sh names the programs and the artifacts folder; on a failure a journey
 * keeps a screenshot of the window and the program's console output there, under its own name.
 *
 * A journey file calls `journey(name, steps)` once; the steps drive the window through `world`.
 * Reads wait for their element to appear; for what a step changes, poll until it shows:
 * `await expect.poll(() => world.texts(".server-item-name")).toEqual(["Friends"])`.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { Builder, By, error as webdriverError, type WebDriver, type WebElement } from "selenium-webdriver";
import { test } from "vitest";

const setting = (name: string): string => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the journeys through tests/e2e/window_journeys.sh`);
  return value;
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** How long a step waits for the window to show what it expects. */
const STEP_WAIT_MS = 10_000;

/** Runs `attempt` until it answers something other than undefined, for `ms` at most. */
export async function poll<T>(what: string, attempt: () => Promise<T | undefined>, ms = STEP_WAIT_MS): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const answer = await attempt();
    if (answer !== undefined) return answer;
    if (Date.now() > deadline) throw new Error(`Timed out after ${ms} ms waiting for ${what}`);
    await sleep(100);
  }
}

/** A child process in a process group of its own, so that its children end with it. */
function startGroup(program: string, args: string[], env: NodeJS.ProcessEnv, output: string[]): ChildProcess {
  const child = spawn(program, args, { env, detached: true, stdio: ["pipe", "pipe", "pipe"] });
  child.stdout!.on("data", (chunk: Buffer) => output.push(chunk.toString()));
  child.stderr!.on("data", (chunk: Buffer) => output.push(chunk.toString()));
  return child;
}

/** The ids of the live processes in process group `group`, read from /proc. */
async function groupMembers(group: number): Promise<number[]> {
  const members: number[] = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, "utf8").catch(() => "");
    // The fields after the command name, which may itself hold blanks: state, parent, group.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(pgrp) === group && state !== "Z") members.push(Number(name));
  }
  return members;
}

async function endGroup(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, "exit");
  const signal = (name: NodeJS.Signals) => {
    try {
      process.kill(-child.pid!, name);
    } catch {
      // already gone
    }
  };
  signal("SIGTERM");
  const timer = setTimeout(() => signal("SIGKILL"), 5_000);
  await exited;
  clearTimeout(timer);
}

/**
 * The text an element shows, as the page renders it (letter case included), trimmed. WebKitWebDriver's own
 * "get element text" leaves out text in clipped boxes, such as a name that would be cut with an ellipsis.
 */
async function shownText(element: WebElement): Promise<string> {
  return String(await element.getProperty("innerText")).trim();
}

/** The standalone fake services: every `NAME=value` line it prints before its origin is exported. */
class Fakes {
  private constructor(
    private readonly child: ChildProcess,
    readonly env: Record<string, string>,
    readonly origin: string,
    private readonly printed: string[],
  ) {}

  static async start(): Promise<Fakes> {
    const child = spawn(setting("KORVANTA_FAKES"), [], { stdio: ["pipe", "pipe", "inherit"] });
    const env: Record<string, string> = {};
    const printed: string[] = [];
    for await (const line of createInterface({ input: child.stdout! })) {
      printed.push(line);
      const variable = /^([A-Z_]+)=(.*)$/.exec(line);
      if (variable) env[variable[1]] = variable[2];
      if (line.startsWith("origin ")) return new Fakes(child, env, line.slice("origin ".length), printed);
    }
    throw new Error("korvanta-fakes ended before it printed where it listens");
  }

  /** The game access token the fake sign-in hands out (the fakes print it). */
  get gameAccessToken(): string {
    const prefix = "game access token ";
    return this.printed.find((line) => line.startsWith(prefix))!.slice(prefix.length);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const exited = once(this.child, "exit");
    this.child.stdin!.end(); // it serves until its input closes
    await exited;
  }
}

/** A TCP port on 127.0.0.1 that nobody listens on now. */
export async function freePort(): Promise<number> {
  const server = createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address() as AddressInfo;
  server.close();
  await once(server, "close");
  return port;
}

/** One start of the program: WebKitWebDriver, the launcher it starts, and the session driving it. */
class Run {
  private constructor(
    private readonly driverProcess: ChildProcess,
    readonly driver: WebDriver,
  ) {}

  static async start(env: NodeJS.ProcessEnv, launcherArgs: string[], output: string[]): Promise<Run> {
    const port = await freePort();
    // The launcher inherits the driver's environment and output.
    const driverProcess = startGroup("WebKitWebDriver", [`--port=${port}`], env, output);
    const server = `http://127.0.0.1:${port}`;
    try {
      await poll("WebKitWebDriver to listen", async () => ((await fetch(`${server}/status`).catch(() => null))?.ok ? true : undefined));
      const driver = await new Builder()
        .usingServer(server)
        .withCapabilities({
          browserName: "Korvanta",
          "webkitgtk:browserOptions": { binary: setting("KORVANTA_LAUNCHER"), args: launcherArgs },
        })
        .build();
      return new Run(driverProcess, driver);
    } catch (failure) {
      await endGroup(driverProcess);
      throw failure;
    }
  }

  /** Whether the launcher still answers its session. */
  async alive(): Promise<boolean> {
    try {
      await this.driver.getTitle();
      return true;
    } catch (failure) {
      if (failure instanceof webdriverError.NoSuchSessionError) return false;
      throw failure;
    }
  }

  async stop(): Promise<void> {
    // Ending the session closes the window, and the launcher with it; what is left is ended.
    await this.driver.quit().catch(() => {});
    await endGroup(this.driverProcess);
  }

  /**
   * Waits until the launcher's web helper processes have ended by themselves, as they do on a
   * desktop: the storage process writes the page's local storage to disk while it ends, and a
   * signal to the group would cut that short.
   */
  async launcherEnded(): Promise<void> {
    const driver = this.driverProcess.pid!;
    await poll("the launcher's processes to end", async () =>
      (await groupMembers(driver)).some((pid) => pid !== driver) ? undefined : true,
    );
  }
}

const OPENED_PAGES = "opened-pages.txt";

/**
 * The desktop's default browser, for the program's data and config folders: it only notes each
 * address it is given, so no real browser starts.
 */
async function installBrowserStandIn(dataHome: string): Promise<void> {
  const browser = join(dataHome, "journey-browser");
  await writeFile(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(dataHome, OPENED_PAGES)}'\n`, { mode: 0o755 });
  await mkdir(join(dataHome, "applications"));
  await writeFile(
    join(dataHome, "applications", "journey-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Journey browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  await mkdir(join(dataHome, "config"));
  await writeFile(join(dataHome, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=journey-browser.desktop\n");
}

export class World {
  private run: Run | null = null;
  private starts = 0;
  /** Everything the driver and the launcher printed, start after start. */
  readonly console: string[] = [];

  private constructor(
    readonly fakes: Fakes,
    readonly dataHome: string,
  ) {}

  static async create(): Promise<World> {
    const dataHome = await mkdtemp(join(tmpdir(), "korvanta-journey-"));
    await installBrowserStandIn(dataHome);
    const fakes = await Fakes.start().catch(async (failure) => {
      await rm(dataHome, { recursive: true, force: true });
      throw failure;
    });
    return new World(fakes, dataHome);
  }

  get driver(): WebDriver {
    if (!this.run) throw new Error("The program is not running");
    return this.run.driver;
  }

  /**
   * Starts the program on this world's data folder, pointed at the fakes, and waits for its page.
   * The driver starts it with `launcherArgs`: the automation flag, unless a test says otherwise.
   */
  async start(launcherArgs = ["--automation"]): Promise<void> {
    this.console.push(`--- start ${++this.starts} ---\n`);
    const env = { ...process.env, ...this.fakes.env, XDG_DATA_HOME: this.dataHome, XDG_CONFIG_HOME: join(this.dataHome, "config") };
    this.run = await Run.start(env, launcherArgs, this.console);
    // The built first screen shows before the script has run; the page is ready once React has taken it over.
    await this.element("#root[data-ready] .shell");
  }

  /** Closes the window as a user does, with the title bar's Close button, and waits for the program to end. */
  async closeWindow(): Promise<void> {
    const run = this.run!;
    // The click's answer may never come: the program ends with its window.
    await (await this.element("button[aria-label=Close]")).click().catch(() => {});
    await poll("the program to end", async () => ((await run.alive()) ? undefined : true));
    await run.launcherEnded();
    await run.stop();
    this.run = null;
  }

  /** The first element matching `css` whose shown text contains `text`, once there is one. */
  async element(css: string, text = ""): Promise<WebElement> {
    const what = text ? `${css} showing "${text}"` : css;
    return poll(what, async () => {
      for (const element of await this.findAll(css))
        if (!text || (await shownText(element).catch(() => "")).includes(text)) return element;
      return undefined;
    });
  }

  /**
   * Every element matching `css` now. WebKitWebDriver may fail a search while the page redraws
   * the elements it found ("stale element"); that answers none, and a waiting step looks again.
   */
  async findAll(css: string): Promise<WebElement[]> {
    try {
      return await this.driver.findElements(By.css(css));
    } catch (failure) {
      if (failure instanceof webdriverError.StaleElementReferenceError) return [];
      throw failure;
    }
  }

  async click(css: string, text = ""): Promise<void> {
    await (await this.element(css, text)).click();
  }

  /** Types `text` into the field matching `css`, in place of what it held. */
  async type(css: string, text: string): Promise<void> {
    const field = await this.element(css);
    await field.clear();
    await field.sendKeys(text);
  }

  /** What the field matching `css` holds. */
  async value(css: string): Promise<string> {
    return String(await (await this.element(css)).getProperty("value"));
  }

  /** The shown text of every element matching `css`, once there is at least one. */
  async texts(css: string): Promise<string[]> {
    await this.element(css);
    return Promise.all((await this.driver.findElements(By.css(css))).map(shownText));
  }

  async text(css: string, containing = ""): Promise<string> {
    return shownText(await this.element(css, containing));
  }

  /** The addresses the program asked the desktop to open in a browser, in order. */
  async opened(): Promise<string[]> {
    const text = await readFile(join(this.dataHome, OPENED_PAGES), "utf8").catch(() => "");
    return text.split("\n").filter(Boolean);
  }

  /** Keeps a screenshot of the window and the console output in `folder`. */
  async keepArtifacts(folder: string): Promise<void> {
    await mkdir(folder, { recursive: true });
    await writeFile(join(folder, "console.log"), this.console.join(""));
    const screenshot = this.run ? await this.run.driver.takeScreenshot().catch(() => null) : null;
    if (screenshot) await writeFile(join(folder, "window.png"), screenshot, "base64");
    console.error(`journey artifacts kept in ${folder}`);
  }

  async dispose(): Promise<void> {
    await this.run?.stop();
    await this.fakes.stop();
    await rm(this.dataHome, { recursive: true, force: true });
  }
}

/** One journey: a test that starts the program in a fresh world, runs `steps` and tidies up. */
export function journey(name: string, steps: (world: World) => Promise<void>, timeoutMs = 120_000): void {
  test(name, async () => {
    const artifacts = join(setting("KORVANTA_JOURNEY_ARTIFACTS"), name.replace(/[^A-Za-z0-9]+/g, "-"));
    await rm(artifacts, { recursive: true, force: true });
    const world = await World.create();
    try {
      await world.start();
      await steps(world);
    } catch (failure) {
      await world.keepArtifacts(artifacts);
      throw failure;
    } finally {
      await world.dispose();
    }
  }, timeoutMs);
}
