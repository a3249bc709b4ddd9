import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { FakeShellOptions } from "../fake-shell";
import { launchBrowser, openPage, recordOf, shellCalls, storedRecord } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const serverRecord = (fields: Record<string, unknown> = {}) => ({
  id: "s1", name: "Castle", type: "paper", port: 25565, memoryMb: 3072, eulaAccepted: true, createdAt: 1,
  properties: { "white-list": "false" }, jvmArgs: "", aikarFlags: true, autoRestart: false, ...fields,
});

const storedServers = (servers: unknown[], selectedServerId: string | null = null) =>
  recordOf({ servers, selectedServerId });

async function openServers(options: { shell?: FakeShellOptions; servers?: unknown[]; selected?: string } = {}) {
  const opened = await openPage(browser, inject("pageUrl"), {
    shell: options.shell ?? {},
    storedRecord: options.servers ? storedServers(options.servers, options.selected ?? null) : undefined,
  });
  await opened.page.getByRole("button", { name: "Servers", exact: true }).click();
  return opened;
}

const commands = async (page: Page, name: string) =>
  (await shellCalls(page)).flatMap((call) => ("command" in call && call.command === name ? [call.args] : []));

const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([event, payload]) => window.__fakeShell!.emit(event as string, payload), [event, payload] as const);

const setStatus = (page: Page, status: string, message: string | null = null, id = "s1") =>
  emit(page, "server-status", { id, status, message });

const tabNames = (page: Page) => page.getByRole("tab").allTextContents();
const noticeTexts = (page: Page) => page.locator(".server-detail > .notice").allTextContents();

describe("creating and running a server", () => {
  it("creates a server, starts it with its exact config, follows its console and stops it", async () => {
    const { context, page, errors } = await openServers();
    await page.getByText("No servers yet").waitFor();
    await page.getByRole("button", { name: "Create server" }).click();

    const dialog = page.getByRole("dialog", { name: "New server" });
    const name = dialog.getByRole("textbox", { name: "Name" });
    expect(await name.getAttribute("placeholder")).toBe("Paper server");
    expect(await dialog.locator(".type-card.chosen .type-card-label").textContent()).toBe("Paper");
    await dialog.getByRole("button", { name: /^BungeeCord/ }).click();
    expect(await dialog.getByRole("checkbox").count()).toBe(0);
    expect(await dialog.locator("button[type=submit]").textContent()).toBe("Create BungeeCord server");
    expect(await dialog.getByRole("button", { name: /^Pufferfish/ }).isDisabled()).toBe(true);
    await dialog.getByRole("button", { name: /^Paper/ }).click();
    await dialog.getByRole("checkbox").check();
    await name.fill("  Castle  ");
    await name.press("Enter");
    await expect.poll(() => dialog.count()).toBe(0);

    expect(await page.locator(".server-title h2").textContent()).toBe("Castle");
    expect(await page.locator(".server-head .meta-row").textContent()).toBe("Paper 26.3Port 25565" + "2.0 GB");
    const { state } = (await storedRecord(page)) as { state: { servers: { id: string }[]; selectedServerId: string } };
    const id = state.servers[0].id;
    expect(state.selectedServerId).toBe(id);

    // A property override travels with the start; the name stays the default message of the day.
    await page.getByRole("tab", { name: "Properties" }).click();
    await page.getByRole("combobox", { name: "Difficulty" }).selectOption("hard");
    await page.getByRole("button", { name: "Start", exact: true }).click();
    expect(await commands(page, "server_start")).toEqual([{
      config: {
        id, serverType: "paper", port: 25565, memoryMb: 2048, javaPath: "", eulaAccepted: true,
        properties: { motd: "Castle", "white-list": "false", difficulty: "hard" },
        jvmArgs: "", aikarFlags: true, autoRestart: false,
      },
    }]);
    expect(await page.locator(".server-pill").textContent()).toBe("Preparing");

    await page.getByRole("tab", { name: "Console" }).click();
    const input = page.getByRole("textbox", { name: "Server command" });
    // The field takes typing at any time; it says when a command can be sent.
    expect(await input.getAttribute("placeholder")).toBe("Start the server to send commands");
    await setStatus(page, "starting", null, id);
    await expect.poll(() => input.getAttribute("placeholder")).toMatch(/^Type a command/);
    const lines = ["[Korvanta] Starting the server", "[10:00:00] [Server thread/WARN]: Slow",
      "[10:00:01] [Server thread/ERROR]: Broken", "[10:00:02] [Server thread/INFO]: Done"];
    for (const line of lines) await emit(page, "server-log", { id, line });
    await expect.poll(() => page.locator(".console-lines > [data-key]").allTextContents()).toEqual(lines);
    expect(await page.locator(".console-lines > [data-key]").evaluateAll((items) => items.map((item) => item.className)))
      .toEqual(["korvanta", "warn", "error", ""]);

    await setStatus(page, "running", null, id);
    await input.fill("  say hello ");
    await input.press("Enter");
    await expect.poll(() => input.inputValue()).toBe("");
    expect(await commands(page, "server_command")).toEqual([{ id, command: "say hello" }]);

    // A refusal shows the host's own text and keeps what was typed.
    await page.evaluate(() => window.__fakeShell!.failFrom("server_command", "The server isn't running."));
    await input.fill("op Steve");
    await input.press("Enter");
    await expect.poll(() => page.locator(".server-console .field-error").textContent()).toBe("The server isn't running.");
    expect(await input.inputValue()).toBe("op Steve");

    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await page.getByRole("button", { name: "Force stop" }).click();
    expect(await commands(page, "server_stop")).toEqual([{ id, serverType: "paper" }]);
    expect(await commands(page, "server_kill")).toEqual([{ id }]);
    await setStatus(page, "stopping", null, id);
    await expect.poll(() => page.getByRole("button", { name: "Stopping..." }).isDisabled()).toBe(true);
    await setStatus(page, "stopped", null, id);
    await page.getByRole("button", { name: "Start", exact: true }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it("shows a failed start as the error status with the host's text", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord()],
      shell: { failures: { server_start: "This server is already running." } },
    });
    await page.getByRole("button", { name: "Start", exact: true }).click();
    await expect.poll(() => noticeTexts(page)).toEqual(["This server is already running."]);
    expect(await page.locator(".server-pill").textContent()).toBe("Error");
    await context.close();
  });

  it("offers what the server's type allows", async () => {
    const servers = [
      serverRecord({ id: "p", name: "Proxy", type: "bungeecord", eulaAccepted: false }),
      serverRecord({ id: "u", name: "Old", type: "pufferfish" }),
      serverRecord({ id: "e", name: "New", type: "vanilla", eulaAccepted: false }),
    ];
    const { context, page } = await openServers({ servers, selected: "missing" });
    // A selection that names no server shows the first one.
    expect(await page.locator(".server-title h2").textContent()).toBe("Proxy");
    expect(await tabNames(page)).toEqual(["Console", "Settings"]);
    expect(await noticeTexts(page)).toEqual([]);
    expect(await page.getByRole("button", { name: "Start", exact: true }).isEnabled()).toBe(true);

    await page.locator(".server-item", { hasText: "Old" }).click();
    expect(await noticeTexts(page)).toEqual([
      "Pufferfish has no build for 26.3. Pick another server type in Settings."]);
    expect(await page.getByRole("button", { name: "Start", exact: true }).isDisabled()).toBe(true);

    await page.locator(".server-item", { hasText: "New" }).click();
    expect(await tabNames(page)).toEqual(["Console", "Players", "Properties", "Settings"]);
    expect(await page.getByRole("button", { name: "Start", exact: true }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Open settings" }).click();
    await page.getByRole("checkbox", { name: "I agree" }).check();
    expect(await noticeTexts(page)).toEqual([]);
    expect(await page.getByRole("button", { name: "Start", exact: true }).isEnabled()).toBe(true);

    // Switching to a proxy hides the game server's tabs and the legal section.
    await page.getByRole("button", { name: /^Korvanta/ }).click();
    expect(await tabNames(page)).toEqual(["Console", "Settings"]);
    expect(await page.locator(".section-title").allTextContents()).not.toContain("Legal");
    await context.close();
  });

  it("raises the whitelist notice on kicks until dismissed, and turns the whitelist off", async () => {
    const { context, page } = await openServers({ servers: [serverRecord({ properties: { "white-list": "true" } })] });
    await setStatus(page, "running");
    const kick = (name: string) => emit(page, "server-log", { id: "s1", line: `${name} lost connection: You are not white-listed on this server!` });
    const notice = page.getByText("Someone was kicked because they're not on the whitelist.");
    await kick("Alex");
    await kick("Sam");
    await notice.waitFor();
    await page.getByRole("button", { name: "Dismiss" }).click();
    expect(await notice.count()).toBe(0);
    await kick("Jo");
    await notice.waitFor();
    await page.getByRole("button", { name: "Turn whitelist off" }).click();
    expect(await notice.count()).toBe(0);
    expect(await commands(page, "server_command")).toEqual([{ id: "s1", command: "whitelist off" }]);
    const { state } = (await storedRecord(page)) as { state: { servers: { properties: unknown }[] } };
    expect(state.servers[0].properties).toEqual({ "white-list": "false" });
    await context.close();
  });
});

describe("the console's command field", () => {
  it("empties the field when a command's answer arrives, unless it was edited meanwhile", async () => {
    const { context, page } = await openServers({ servers: [serverRecord()], shell: { held: ["server_command"] } });
    await setStatus(page, "running");
    const input = page.getByRole("textbox", { name: "Server command" });
    const answerFirst = () => page.evaluate(() => window.__fakeShell!.release("server_command", null, 0));
    await input.fill("say hello");
    await input.press("Enter");
    await expect.poll(() => commands(page, "server_command")).toEqual([{ id: "s1", command: "say hello" }]);
    await answerFirst();
    await expect.poll(() => input.inputValue()).toBe("");

    // Typed on, and sent again before the first answer: the edit stays until its own answer.
    await input.fill("save-all");
    await input.press("Enter");
    await input.press("End");
    await input.pressSequentially(" flush");
    await input.press("Enter");
    await expect.poll(async () => (await commands(page, "server_command")).length).toBe(3);
    await answerFirst();
    await page.waitForTimeout(100);
    expect(await input.inputValue()).toBe("save-all flush");
    await answerFirst();
    await expect.poll(() => input.inputValue()).toBe("");

    // Edited without sending again, or rewritten: the field keeps the edit whole.
    for (const edit of [(text: string) => text + " and list", () => "op Steve"]) {
      await input.fill("list");
      await input.press("Enter");
      await input.fill(edit("list"));
      await answerFirst();
      await page.waitForTimeout(100);
      expect(await input.inputValue()).toBe(edit("list"));
    }
    await context.close();
  });
});

describe("addresses", () => {
  it("shows the local, LAN and shared addresses and copies them", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord({ port: 25570 })],
      shell: {
        results: {
          network_info: { lanIp: "192.168.1.20" },
          server_upnp_start: { address: "203.0.113.7:25570", warning: null },
        },
        failures: { server_tunnel_start: "Couldn't open a tunnel through relay: server requires authentication, but no client secret was provided" },
      },
    });
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const cards = page.locator(".address-card");
    await expect.poll(() => cards.nth(1).textContent()).toContain("192.168.1.20:25570");
    expect(await cards.nth(0).textContent()).toContain("localhost:25570");

    const copyLan = page.getByRole("button", { name: "Copy 192.168.1.20:25570" });
    await copyLan.click();
    await copyLan.locator("svg.lucide-check").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("192.168.1.20:25570");
    await copyLan.locator("svg.lucide-copy").waitFor({ timeout: 3000 });

    const openPort = page.getByRole("button", { name: "Open port" });
    const tunnel = page.getByRole("button", { name: "Use tunnel" });
    expect(await cards.nth(2).textContent()).toContain("Start the server to get a public address.");
    await setStatus(page, "starting");
    expect([await openPort.isDisabled(), await tunnel.isDisabled()]).toEqual([true, true]);
    await setStatus(page, "running");
    await expect.poll(() => openPort.isEnabled()).toBe(true);

    await tunnel.click();
    await expect.poll(() => page.locator(".address-notice").textContent()).toBe(
      "Couldn't open a tunnel through relay: server requires authentication, but no client secret was provided");
    await openPort.click();
    await expect.poll(() => cards.nth(2).textContent()).toContain("203.0.113.7:25570");
    expect(await page.locator(".address-badge").textContent()).toBe("UPnP");
    expect(await page.locator(".address-notice").count()).toBe(0);
    expect(await commands(page, "server_upnp_start")).toEqual([{ id: "s1", port: 25570 }]);
    expect(await commands(page, "server_tunnel_start")).toEqual([{ id: "s1", port: 25570 }]);

    // The address survives leaving the page, and Stop sharing asks the host to close it.
    await page.getByRole("button", { name: "Settings", exact: true }).first().click();
    await page.getByRole("button", { name: "Servers", exact: true }).click();
    await page.getByRole("button", { name: "Stop sharing" }).click();
    await openPort.waitFor();
    expect(await commands(page, "server_upnp_stop")).toEqual([{ id: "s1" }]);
    await context.close();
  });

  it("says Not connected without a LAN address, and drops the public address when the server stops", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord()],
      shell: {
        failures: { network_info: "no network" },
        results: { server_tunnel_start: { address: "relay.example:41000", warning: "Shared through a public relay." } },
      },
    });
    await expect.poll(() => page.locator(".address-card").nth(1).textContent()).toContain("Not connected");
    await setStatus(page, "running");
    await page.getByRole("button", { name: "Use tunnel" }).click();
    await expect.poll(() => page.locator(".address-badge").textContent()).toBe("Tunnel");
    expect(await page.locator(".address-notice").textContent()).toBe("Shared through a public relay.");
    await setStatus(page, "stopped");
    await expect.poll(() => page.locator(".address-badge").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Use tunnel" }).isDisabled()).toBe(true);
    // The LAN address is asked for once per page load.
    await page.locator(".server-item").click();
    expect(await commands(page, "network_info")).toHaveLength(1);
    await context.close();
  });

  it("keeps a pending share pending when the user leaves the server and comes back", async () => {
    const servers = [serverRecord(), serverRecord({ id: "s2", name: "Tower", port: 25566 })];
    for (const [command, button, pendingText] of [["server_tunnel_start", "Use tunnel", "Connecting..."], ["server_upnp_start", "Open port", "Opening..."]]) {
      const { context, page } = await openServers({ servers, shell: { held: [command] } });
      await setStatus(page, "running");
      await page.getByRole("button", { name: button }).click();
      for (const away of [page.locator(".server-item", { hasText: "Tower" }), page.getByRole("button", { name: "Settings", exact: true }).first()]) {
        await away.click();
        await page.getByRole("button", { name: "Servers", exact: true }).click();
        await page.locator(".server-item", { hasText: "Castle" }).click();
        expect(await page.locator(".address-actions .btn").evaluateAll((buttons) =>
          buttons.map((button) => [button.textContent, button.getAttribute("aria-disabled") === "true"]))).toEqual(
          [[button === "Open port" ? pendingText : "Open port", true], [button === "Use tunnel" ? pendingText : "Use tunnel", true]]);
      }
      expect(await commands(page, command)).toHaveLength(1);
      await page.evaluate((command) => window.__fakeShell!.release(command, { address: "relay.example:41000", warning: null }), command);
      await expect.poll(() => page.locator(".address-badge").count()).toBe(1);
      await context.close();
    }
  });

  it("offers sharing again after Stop sharing, even when the host fails to stop it", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord()],
      shell: {
        results: { server_tunnel_start: { address: "relay.example:41000", warning: null } },
        failures: { server_tunnel_stop: "The tunnel is gone." },
      },
    });
    await setStatus(page, "running");
    await page.getByRole("button", { name: "Use tunnel" }).click();
    await page.getByRole("button", { name: "Stop sharing" }).click();
    await page.getByRole("button", { name: "Use tunnel" }).waitFor();
    expect(await page.locator(".address-badge").count()).toBe(0);
    expect(await page.locator(".address-notice").count()).toBe(0);
    expect(await commands(page, "server_tunnel_stop")).toEqual([{ id: "s1" }]);
    await context.close();
  });
});

describe("share answers that arrive late", () => {
  const release = (page: Page, command: string, result: unknown) =>
    page.evaluate(([command, result]) => window.__fakeShell!.release(command as string, result), [command, result] as const);
  const badge = (page: Page) => page.locator(".address-badge");

  it("drops a tunnel or port answer for a run that has ended", async () => {
    for (const [command, button] of [["server_tunnel_start", "Use tunnel"], ["server_upnp_start", "Open port"]]) {
      const { context, page } = await openServers({ servers: [serverRecord()], shell: { held: [command] } });
      const answer = { address: "relay.example:41000", warning: "Shared through a public relay." };

      // The server stops before the answer comes.
      await setStatus(page, "running");
      await page.getByRole("button", { name: button }).click();
      await setStatus(page, "stopped");
      await release(page, command, answer);
      await page.waitForTimeout(100);
      expect(await badge(page).count()).toBe(0);
      expect(await page.locator(".address-notice").count()).toBe(0);

      // The server stops and starts again before the answer comes.
      await setStatus(page, "running");
      await page.getByRole("button", { name: button }).click();
      for (const status of ["stopping", "stopped", "preparing", "starting", "running"]) await setStatus(page, status);
      await release(page, command, answer);
      await page.waitForTimeout(100);
      expect(await badge(page).count()).toBe(0);
      await expect.poll(() => page.getByRole("button", { name: button }).isEnabled()).toBe(true);

      // An answer in time is shown, also after a crash restart in between.
      await page.getByRole("button", { name: button }).click();
      for (const status of ["starting", "running"]) await setStatus(page, status);
      await release(page, command, answer);
      await expect.poll(() => badge(page).count()).toBe(1);
      await context.close();
    }
  });

  it("keeps a newer address when the Stop sharing of an older one answers late", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord()],
      shell: { held: ["server_tunnel_stop"], results: { server_tunnel_start: { address: "relay.example:41000", warning: null } } },
    });
    await setStatus(page, "running");
    await page.getByRole("button", { name: "Use tunnel" }).click();
    await page.getByRole("button", { name: "Stop sharing" }).click();
    // The host is slow to answer; meanwhile the server stops, starts again and is shared again
    // (the pending stop belongs to the run that ended).
    await setStatus(page, "stopped");
    await page.getByRole("button", { name: "Settings", exact: true }).first().click();
    await page.getByRole("button", { name: "Servers", exact: true }).click();
    for (const status of ["preparing", "starting", "running"]) await setStatus(page, status);
    await page.getByRole("button", { name: "Use tunnel" }).click();
    await expect.poll(() => badge(page).count()).toBe(1);
    await release(page, "server_tunnel_stop", null);
    await page.waitForTimeout(100);
    expect(await badge(page).count()).toBe(1);
    await context.close();
  });
});

const propertyRow = (page: Page, key: string) => page.locator(`.property-row[data-key="${key}"]`);
const storedProperties = async (page: Page) =>
  ((await storedRecord(page)) as { state: { servers: { properties: Record<string, string> }[] } }).state.servers[0]
    .properties;

describe("the properties tab", () => {
  it("shows defaults, the file and overrides, and stores only valid changes", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord()],
      shell: { files: { "server.properties": "level-type=minecraft\\:custom\nmax-players=8\npvp=false\n" } },
    });
    await page.getByRole("tab", { name: "Properties" }).click();
    expect(await page.getByRole("textbox", { name: "Message of the day" }).inputValue()).toBe("Castle");
    await expect.poll(() => page.getByRole("textbox", { name: "Max players" }).inputValue()).toBe("8");
    const worldType = page.getByRole("combobox", { name: "World type" });
    expect(await worldType.locator("option").first().textContent()).toBe("minecraft:custom");
    expect(await worldType.inputValue()).toBe("minecraft:custom");
    expect(await page.getByRole("switch", { name: "Whitelist", exact: true }).getAttribute("aria-checked")).toBe("false");
    // The whitelist override a new server starts with is the default: nothing reads as changed.
    expect(await propertyRow(page, "white-list").locator(".changed-dot").count()).toBe(0);
    expect(await page.getByRole("button", { name: /^Reset \d+ changed$/ }).count()).toBe(0);

    // Numbers outside the row's bounds go back to the shown value; a valid one becomes an override.
    const view = page.getByRole("textbox", { name: "View distance" });
    for (const refused of ["33", "2", "-"]) {
      await view.fill(refused);
      await view.press("Enter");
      expect(await view.inputValue()).toBe("10");
    }
    await view.fill("1x2");
    expect(await view.inputValue()).toBe("12");
    await view.press("Enter");
    await expect.poll(() => storedProperties(page)).toEqual({ "white-list": "false", "view-distance": "12" });

    const onlineMode = propertyRow(page, "online-mode");
    expect(await onlineMode.locator(".field-warning").count()).toBe(0);
    await onlineMode.getByRole("switch").click();
    expect(await onlineMode.locator(".field-warning").textContent()).toContain("Turning this off lets anyone join");
    await onlineMode.getByRole("button", { name: "Reset Online mode" }).click();
    expect(await onlineMode.locator(".field-warning").count()).toBe(0);

    const search = page.getByRole("textbox", { name: "Search settings" });
    await search.fill("rcon");
    expect(await page.locator(".property-row").evaluateAll((rows) => rows.map((row) => row.getAttribute("data-key"))))
      .toEqual(["enable-rcon", "rcon.port", "rcon.password", "broadcast-rcon-to-ops"]);
    expect(await page.locator(".section-title").allTextContents()).toEqual(["Network"]);
    await search.fill("nothing like this");
    await page.getByText("No settings match").waitFor();
    await search.fill("");

    // PvP on is the default, but the file has it off: the switch is a change, marked, and its reset
    // (keyboard alone) goes back to the file's value.
    const pvp = propertyRow(page, "pvp");
    await expect.poll(() => pvp.getByRole("switch").getAttribute("aria-checked")).toBe("false");
    await pvp.getByRole("switch").focus();
    await page.keyboard.press("Space");
    await expect.poll(() => storedProperties(page)).toEqual({ "white-list": "false", "view-distance": "12", pvp: "true" });
    expect(await pvp.locator(".changed-dot").count()).toBe(1);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect.poll(() => storedProperties(page)).toEqual({ "white-list": "false", "view-distance": "12" });
    expect(await pvp.getByRole("switch").getAttribute("aria-checked")).toBe("false");

    await page.getByRole("button", { name: "Reset 1 changed" }).click();
    expect(await storedProperties(page)).toEqual({ "white-list": "false" });
    expect(await page.locator(".changed-dot").count()).toBe(0);
    await context.close();
  });

  it("reads the file again on every status change and says when changes wait for a restart", async () => {
    const { context, page } = await openServers({ servers: [serverRecord()] });
    await page.getByRole("tab", { name: "Properties" }).click();
    const reads = async () => (await commands(page, "server_read_file")).length;
    await expect.poll(reads).toBe(1);
    await page.evaluate(() => window.__fakeShell!.setFile("server.properties", "gamemode=creative\n"));
    await setStatus(page, "starting");
    await expect.poll(() => page.getByRole("combobox", { name: "Default game mode" }).inputValue()).toBe("creative");
    expect(await reads()).toBe(2);
    await page.getByText("Changes are saved now and applied the next time the server starts.").waitFor();
    await context.close();
  });
});

describe("the players tab", () => {
  const files = {
    "whitelist.json": JSON.stringify([{ uuid: "u1", name: "alex" }, { uuid: "u2", name: 7 }]),
    "ops.json": JSON.stringify([{ uuid: "u3", name: "Steve", level: 4 }, { uuid: "u4", name: "Zed", level: 0 }]),
    "banned-players.json": "not json",
  };

  it("lists the server's files and sends player commands while online", async () => {
    const { context, page } = await openServers({ servers: [serverRecord()], shell: { files } });
    await page.getByRole("tab", { name: "Players" }).click();
    const list = (title: string) => page.locator(`.player-list[aria-label="${title}"]`);
    await expect.poll(() => list("Whitelist").locator(".player-name").allTextContents()).toEqual(["alex"]);
    expect(await list("Operators").locator(".player-row").allInnerTexts()).toEqual(["S\nSteve\nLevel 4", "Z\nZed"]);
    expect(await list("Banned").textContent()).toBe("Banned0Nobody is banned.");
    expect(await page.getByRole("button", { name: "Remove alex" }).isDisabled()).toBe(true);

    // Stopped: the switch changes only the stored override.
    const name = page.getByRole("textbox", { name: "Player name" });
    expect(await name.isDisabled()).toBe(true);
    await page.getByRole("switch", { name: "Whitelist" }).click();
    expect(await page.locator(".whitelist-title").textContent()).toBe("Whitelist on");
    expect(await storedProperties(page)).toEqual({ "white-list": "true" });
    expect(await commands(page, "server_command")).toEqual([]);

    await setStatus(page, "running");
    await name.fill("bad name!");
    await name.press("Enter");
    expect(await page.locator(".players-tab .field-error").textContent()).toBe(
      "Enter a valid player name (letters, numbers, underscores, up to 16).");
    expect(await name.inputValue()).toBe("bad name!");

    await page.evaluate(() => window.__fakeShell!.setFile("ops.json", JSON.stringify([{ name: "Steve", level: 4 }, { name: "Newbie", level: 4 }])));
    const readsBefore = (await commands(page, "server_read_file")).length;
    await name.fill(" Newbie ");
    await page.getByRole("button", { name: "Make operator" }).click();
    expect(await name.inputValue()).toBe("");
    await expect.poll(() => list("Operators").locator(".player-name").allTextContents()).toEqual(["Steve", "Newbie"]);
    const reread = (await commands(page, "server_read_file")).slice(readsBefore).map((args) => args.name);
    expect(reread.sort()).toEqual(["banned-players.json", "ops.json", "whitelist.json"]);

    await page.getByRole("button", { name: "Remove alex" }).click();
    await page.getByRole("switch", { name: "Whitelist" }).click();
    expect((await commands(page, "server_command")).map((args) => args.command)).toEqual(
      ["op Newbie", "whitelist remove alex", "whitelist off"]);

    await page.evaluate(() => window.__fakeShell!.failFrom("server_command", "The server isn't running."));
    await name.fill("Sam");
    await page.getByRole("button", { name: "Ban" }).click();
    await expect.poll(() => page.locator(".players-tab .field-error").textContent()).toBe("The server isn't running.");
    await context.close();
  });
});

describe("the settings tab", () => {
  it("stores the JVM arguments trimmed on leaving the field and the two switches, and starts with them", async () => {
    const { context, page } = await openServers({ servers: [serverRecord({ aikarFlags: true, autoRestart: false })] });
    await page.getByRole("tab", { name: "Settings" }).click();
    const stored = async () =>
      ((await storedRecord(page)) as { state: { servers: Record<string, unknown>[] } }).state.servers[0];
    const jvm = page.getByRole("textbox", { name: "Extra JVM arguments" });
    await jvm.fill("  -Dfile.encoding=UTF-8 -XX:+UseZGC  ");
    expect((await stored()).jvmArgs).toBe("");
    await page.locator(".section-title").first().click();
    expect((await stored()).jvmArgs).toBe("-Dfile.encoding=UTF-8 -XX:+UseZGC");

    const aikar = page.getByRole("switch", { name: "Aikar's flags" });
    const restart = page.getByRole("switch", { name: "Restart on crash" });
    await aikar.click();
    await restart.click();
    expect([await aikar.getAttribute("aria-checked"), await restart.getAttribute("aria-checked")]).toEqual(["false", "true"]);
    expect(await stored()).toMatchObject({ aikarFlags: false, autoRestart: true });

    await page.getByRole("button", { name: "Start", exact: true }).click();
    expect((await commands(page, "server_start"))[0]).toMatchObject({
      config: { jvmArgs: "-Dfile.encoding=UTF-8 -XX:+UseZGC", aikarFlags: false, autoRestart: true },
    });
    await context.close();
  });

  it("commits fields on leaving them and removes the server only on a second press", async () => {
    const { context, page } = await openServers({
      servers: [serverRecord(), serverRecord({ id: "s2", name: "Second", port: 25566 })],
      shell: { results: { server_folder: "/home/me/.local/share/korvanta/servers/s1" } },
    });
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByText("/home/me/.local/share/korvanta/servers/s1").waitFor();
    const stored = async () =>
      ((await storedRecord(page)) as { state: { servers: Record<string, unknown>[] } }).state.servers;

    const port = page.getByRole("textbox", { name: "Port" });
    await port.fill("25a565x9");
    expect(await port.inputValue()).toBe("25565");
    for (const [typed, kept] of [["80", "25565"], ["70000", "25565"], ["", "25565"], ["1024", "1024"]]) {
      await port.fill(typed);
      await port.press("Enter");
      expect(await port.inputValue()).toBe(kept);
    }
    const name = page.getByRole("textbox", { name: "Name", exact: true });
    await name.fill("   ");
    await name.press("Enter");
    expect(await name.inputValue()).toBe("Castle");
    await name.fill(" Keep ");
    await name.press("Enter");
    await page.getByRole("slider", { name: "Server memory" }).fill("4608");
    expect(await page.locator(".range-value").textContent()).toBe("4.5 GB");
    expect((await stored())[0]).toMatchObject({ name: "Keep", port: 1024, memoryMb: 4608 });

    // The chosen icon replaces the type's tile in the list too.
    const png = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 16;
      canvas.getContext("2d")!.fillRect(0, 0, 16, 16);
      return canvas.toDataURL("image/png").split(",")[1];
    });
    await page.locator(".icon-picker input[type=file]")
      .setInputFiles({ name: "icon.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") });
    await page.locator(".server-item.active img.tile-icon").waitFor();
    expect((await stored())[0].icon).toMatch(/^data:image\/png;base64,/);

    const remove = page.getByRole("button", { name: "Remove", exact: true });
    await remove.click();
    const confirm = page.getByRole("button", { name: "Click again to confirm" });
    await name.focus();
    await remove.waitFor();
    await remove.click();
    await confirm.click();
    await expect.poll(async () => (await stored()).map((server) => server.id)).toEqual(["s2"]);
    expect(await page.locator(".server-title h2").textContent()).toBe("Second");

    await setStatus(page, "running", null, "s2");
    await page.getByRole("tab", { name: "Settings" }).click();
    expect(await page.getByRole("button", { name: "Remove", exact: true }).isDisabled()).toBe(true);
    expect(await page.getByRole("textbox", { name: "Port" }).isDisabled()).toBe(true);
    await context.close();
  });
});

describe("the console", () => {
  it("follows new output only while scrolled to within 24 px of the end", async () => {
    const { context, page } = await openServers({ servers: [serverRecord()] });
    const lines = (from: number, count: number) =>
      page.evaluate(([from, count]) => {
        for (let i = from; i < from + count; i++) window.__fakeShell!.emit("server-log", { id: "s1", line: `line ${i}` });
      }, [from, count] as const);
    const box = page.locator(".console-view");
    const distanceToEnd = () => box.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    const lastDrawn = () => box.locator(".console-lines > [data-key]").last().textContent();
    const height = () => box.evaluate((el) => el.scrollHeight);
    await lines(0, 100);
    await expect.poll(lastDrawn).toBe("line 99");
    expect(await distanceToEnd()).toBeLessThan(1);

    await box.evaluate((el) => el.scrollTo({ top: 100 }));
    const before = await height();
    await lines(100, 20);
    await expect.poll(height).toBeGreaterThan(before);
    expect(await box.evaluate((el) => el.scrollTop)).toBe(100);
    const lineInView = (text: string) =>
      box.evaluate((el, text) => {
        // A line far out of view is not drawn at all.
        const line = [...el.querySelectorAll(".console-lines > [data-key]")].find((row) => row.textContent === text);
        return line !== undefined && line.getBoundingClientRect().top < el.getBoundingClientRect().bottom;
      }, text);
    expect(await lineInView("line 119")).toBe(false);

    await box.evaluate((el) => el.scrollTo({ top: el.scrollHeight - el.clientHeight - 20 }));
    await lines(120, 20);
    await expect.poll(lastDrawn).toBe("line 139");
    expect(await distanceToEnd()).toBeLessThan(1);
    await context.close();
  });
});
