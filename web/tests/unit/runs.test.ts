import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "./fakeBridge";
import { freshPage } from "./load";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("run stores", () => {
  it("keep only the newest lines beyond their caps", async () => {
    const { useGameRunStore, useServerRunStore } = await freshPage();
    const numbered = (count: number, from = 1) => Array.from({ length: count }, (_, i) => `line ${from + i}`);
    useGameRunStore.getState().appendLogs("g", numbered(3000));
    useGameRunStore.getState().appendLogs("g", ["line 3001"]);
    const game = useGameRunStore.getState().byId.g.logs;
    expect([game.length, game[0], game[2999]]).toEqual([3000, "line 2", "line 3001"]);
    useServerRunStore.getState().appendLogs("s", numbered(2001));
    const server = useServerRunStore.getState().byId.s.logs;
    expect([server.length, server[0], server[1999]]).toEqual([2000, "line 2", "line 2001"]);
  });

  it("patch over the default run and leave other ids' entries untouched", async () => {
    const { useGameRunStore, DEFAULT_GAME_RUN } = await freshPage();
    useGameRunStore.getState().patch("a", { status: "running" });
    const a = useGameRunStore.getState().byId.a;
    useGameRunStore.getState().patch("b", { error: "x" });
    expect(useGameRunStore.getState().byId.a).toBe(a);
    expect(useGameRunStore.getState().byId.b).toEqual({ ...DEFAULT_GAME_RUN, error: "x" });
    expect(DEFAULT_GAME_RUN.status).toBe("idle");
  });
});

describe("console line batching", () => {
  it("gathers a burst into one append per id, in order, and starts a new batch after the flush", async () => {
    const page = await freshPage();
    const gameAppends: [string, string[]][] = [];
    const serverAppends: [string, string[]][] = [];
    page.useGameRunStore.setState({ appendLogs: (id, lines) => gameAppends.push([id, lines]) });
    page.useServerRunStore.setState({ appendLogs: (id, lines) => serverAppends.push([id, lines]) });

    page.queueLogLine("game", "a", "a1");
    vi.advanceTimersByTime(30);
    page.queueLogLine("game", "b", "b1");
    page.queueLogLine("game", "a", "a2");
    page.queueLogLine("server", "a", "s1");
    page.queueLogLine("game", "b", "b2");
    vi.advanceTimersByTime(40);
    page.queueLogLine("game", "a", "a3");
    expect(gameAppends).toEqual([]);
    vi.advanceTimersByTime(10); // 80 ms after the first line: a later line does not move the flush
    expect(gameAppends).toEqual([["a", ["a1", "a2", "a3"]], ["b", ["b1", "b2"]]]);
    expect(serverAppends).toEqual([]);
    vi.advanceTimersByTime(30); // the server queue has its own timer, started by its own first line
    expect(serverAppends).toEqual([["a", ["s1"]]]);

    page.queueLogLine("game", "a", "a4"); // 100 ms after the first line of the burst
    vi.advanceTimersByTime(79);
    expect(gameAppends).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(gameAppends[2]).toEqual(["a", ["a4"]]);
  });

  it("holds no more than a console keeps while the flush waits, as in a hidden page", async () => {
    const page = await freshPage();
    const appends: [string, number, string, string][] = [];
    const record = (family: string) => (id: string, lines: string[]) =>
      appends.push([`${family} ${id}`, lines.length, lines[0], lines[lines.length - 1]]);
    page.useGameRunStore.setState({ appendLogs: record("game") });
    page.useServerRunStore.setState({ appendLogs: record("server") });
    for (let i = 1; i <= 100_000; i++) {
      page.queueLogLine("game", "a", `g${i}`);
      page.queueLogLine("server", "s", `s${i}`);
    }
    vi.advanceTimersByTime(80);
    expect(appends).toHaveLength(2);
    for (const [name, count, first, last] of appends) {
      const [family, limit] = name.startsWith("game") ? ["g", 3000] : ["s", 2000];
      expect(count).toBeGreaterThanOrEqual(limit);
      expect(count).toBeLessThan(2 * limit);
      // The newest lines, in order, with nothing missing between the first and the last.
      expect([first, last]).toEqual([`${family}${100_001 - count}`, `${family}100000`]);
    }
  });
});

describe("host events", () => {
  it("subscribe once each, and not at all outside the desktop shell", async () => {
    let page = await freshPage();
    page.listenGameEvents();
    page.listenServerEvents();
    const bridge = installBridge();
    expect(bridge.listeners("game-log")).toBe(0);
    page = await freshPage();
    page.listenGameEvents();
    page.listenGameEvents();
    page.listenServerEvents();
    await vi.runAllTimersAsync();
    expect(["game-log", "game-status", "server-log", "server-status"].map(bridge.listeners)).toEqual([1, 1, 1, 1]);
  });

  it("turn game statuses into run state and the status line", async () => {
    const bridge = installBridge();
    const page = await freshPage();
    page.listenGameEvents();
    await vi.runAllTimersAsync();
    const run = () => page.useGameRunStore.getState().byId.default;
    const status = () => page.useAppStore.getState().status;
    const game = (status: string, message: string | null = null, progress: number | null = null, id = "default") =>
      bridge.emit("game-status", { id, status, message, progress });

    game("preparing", "Downloading assets", 0.25);
    expect(run()).toMatchObject({ status: "preparing", message: "Downloading assets", progress: 0.25, error: null });
    expect(status()).toEqual({ tone: "info", text: "\u2068Fabric 26.3\u2069: Downloading assets..." });
    game("preparing");
    expect(status().text).toBe("\u2068Fabric 26.3\u2069: Preparing...");
    game("running");
    expect(run()).toMatchObject({ status: "running", message: null, progress: null });
    expect(status()).toEqual({ tone: "info", text: "Playing \u2068Fabric 26.3\u2069" });
    expect(bridge.window.minimize).not.toHaveBeenCalled();
    game("exited", "exit code: 1");
    expect(run()).toMatchObject({ status: "exited", error: "exit code: 1" });
    expect(status()).toEqual({ tone: "error", text: "\u2068Fabric 26.3\u2069: exit code: 1" });
    game("exited");
    expect(status()).toEqual({ tone: "idle", text: "Ready" });
    game("error", "Java not found", null, "gone");
    expect(status()).toEqual({ tone: "error", text: "\u2068Game\u2069: Java not found" });
    game("error");
    expect(status()).toEqual({ tone: "error", text: "\u2068Fabric 26.3\u2069: Launch failed" });
    const before = page.useGameRunStore.getState();
    game("paused");
    expect(page.useGameRunStore.getState()).toBe(before);

    page.useAppStore.getState().updateSettings({ closeOnLaunch: true });
    bridge.window.minimize.mockRejectedValueOnce("no");
    // A page loaded afresh is told again of a game that was already running: no launch to minimise for.
    game("running");
    await vi.runAllTimersAsync();
    expect(bridge.window.minimize).not.toHaveBeenCalled();
    game("exited");
    game("preparing", "Starting");
    game("running");
    game("running");
    await vi.runAllTimersAsync();
    expect(bridge.window.minimize).toHaveBeenCalledOnce();
  });

  it("show runs that ended before the page loaded as a page that saw them end, and touch no window", async () => {
    const bridge = installBridge();
    const page = await freshPage();
    page.useAppStore.getState().updateSettings({ closeOnLaunch: true });
    page.listenGameEvents();
    page.listenServerEvents();
    await vi.runAllTimersAsync();
    // What the host hands a page loaded afresh: each run's newest state, in the order sent, then tails.
    bridge.emit("server-status", { id: "s", status: "error", message: "Port 25565 is in use" });
    bridge.emit("server-log-tail", { id: "s", lines: ["[Korvanta] Port 25565 is in use"] });
    bridge.emit("game-status", { id: "other", status: "running", message: null, progress: null });
    bridge.emit("game-status", { id: "default", status: "exited", message: "exit code: 1", progress: null });
    bridge.emit("game-log-tail", { id: "default", lines: ["crash report"] });
    await vi.runAllTimersAsync();
    expect(page.useServerRunStore.getState().byId.s).toMatchObject({
      status: "error",
      error: "Port 25565 is in use",
      logs: ["[Korvanta] Port 25565 is in use"],
    });
    expect(page.useGameRunStore.getState().byId.default).toMatchObject({
      status: "exited",
      error: "exit code: 1",
      logs: ["crash report"],
    });
    expect(page.useAppStore.getState().status).toEqual({ tone: "error", text: "\u2068Fabric 26.3\u2069: exit code: 1" });
    for (const action of Object.values(bridge.window)) if (vi.isMockFunction(action)) expect(action).not.toHaveBeenCalled();
  });

  it("turn server statuses into run state and batch console lines into the stores", async () => {
    const bridge = installBridge();
    const page = await freshPage();
    page.listenServerEvents();
    page.listenGameEvents();
    await vi.runAllTimersAsync();
    const server = () => page.useServerRunStore.getState().byId.s;
    const address = { kind: "tunnel" as const, address: "relay:4000", warning: null };

    page.useServerRunStore.getState().patch("s", { publicAddress: address });
    bridge.emit("server-status", { id: "s", status: "running", message: null });
    expect(server()).toMatchObject({ status: "running", error: null, publicAddress: address });
    bridge.emit("server-status", { id: "s", status: "error", message: "Port 25565 is in use" });
    expect(server()).toMatchObject({ status: "error", error: "Port 25565 is in use", publicAddress: null });
    page.useServerRunStore.getState().patch("s", { publicAddress: address });
    bridge.emit("server-status", { id: "s", status: "stopped", message: null });
    expect(server()).toMatchObject({ status: "stopped", error: null, publicAddress: null });
    // The share comes as its own state of the run: pending, open, failed; a run's end clears it.
    bridge.emit("server-status", { id: "s", status: "running", message: null });
    const run = server().runNumber;
    bridge.emit("server-share", { id: "s", pending: "tunnel", publicAddress: null, error: null });
    expect(server()).toMatchObject({ pendingShare: { action: "tunnel", runNumber: run }, publicAddress: null });
    bridge.emit("server-share", { id: "s", pending: null, publicAddress: address, error: null });
    expect(server()).toMatchObject({ status: "running", pendingShare: null, publicAddress: address });
    bridge.emit("server-share", { id: "s", pending: null, publicAddress: null, error: "Couldn't open a tunnel" });
    expect(server()).toMatchObject({ publicAddress: null, shareError: "Couldn't open a tunnel" });
    bridge.emit("server-share", { id: "s", pending: "stop", publicAddress: address, error: null });
    bridge.emit("server-status", { id: "s", status: "stopped", message: null });
    expect(server()).toMatchObject({ status: "stopped", publicAddress: null, pendingShare: null, shareError: null });
    expect(page.useAppStore.getState().status.text).toBe("Ready");

    bridge.emit("server-log", { id: "s", line: "[Korvanta] Starting" });
    bridge.emit("game-log", { id: "g", line: "hello" });
    expect(server().logs).toEqual([]);
    vi.advanceTimersByTime(80);
    expect(server().logs).toEqual(["[Korvanta] Starting"]);
    expect(page.useGameRunStore.getState().byId.g.logs).toEqual(["hello"]);

    // A page loaded afresh gets the kept lines in place of all it had, those still batched included.
    bridge.emit("server-log", { id: "s", line: "already in the tail" });
    bridge.emit("server-log-tail", { id: "s", lines: ["[Korvanta] Starting", "already in the tail"] });
    bridge.emit("server-log", { id: "s", line: "after the tail" });
    vi.advanceTimersByTime(80);
    expect(server().logs).toEqual(["[Korvanta] Starting", "already in the tail", "after the tail"]);
    bridge.emit("game-log-tail", { id: "g", lines: ["hello", "world"] });
    expect(page.useGameRunStore.getState().byId.g.logs).toEqual(["hello", "world"]);
  });
});

describe("the stored account", () => {
  it("follows the host's account events, and an account_get answered after one of them changes nothing", async () => {
    const steve = { uuid: "u", name: "Steve", skinUrl: null, clientId: "c" };
    let answer: (account: unknown) => void = () => {};
    const bridge = installBridge({ account_get: () => new Promise((resolve) => (answer = resolve)) });
    const page = await freshPage();
    page.listenAccountEvents();
    await vi.runAllTimersAsync();
    // The page asks at its start; the file is read, then another copy signs out before the answer comes.
    const loaded = page.loadAccount();
    bridge.emit("account", null);
    answer(steve);
    await loaded;
    expect(page.useAccountStore.getState().account).toBeNull();
    bridge.emit("account", steve);
    expect(page.useAccountStore.getState().account).toEqual(steve);
  });
});
