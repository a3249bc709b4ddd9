import { describe, expect, it } from "vitest";
import { accountApi, loadAccount } from "../../src/api/accountApi";
import { killGame, launchInstance } from "../../src/api/gameApi";
import { serverApi } from "../../src/api/serverApi";
import { openFolder, openUrl } from "../../src/api/systemApi";
import { errorText, invokeCommand, invokeServerCommand } from "../../src/bridge/invoke";
import { isDesktopShell } from "../../src/bridge/shell";
import { useAccountStore } from "../../src/store/accountStore";
import { useAppStore } from "../../src/store/appStore";
import type { InstanceRecord, ServerRecord } from "../../src/store/types";
import { installBridge } from "./fakeBridge";

const server: ServerRecord = {
  id: "s1",
  name: "Friends",
  type: "paper",
  port: 25566,
  memoryMb: 3072,
  eulaAccepted: true,
  createdAt: 1,
  properties: { "white-list": "false" },
  jvmArgs: "-Dx=1",
  aikarFlags: true,
  autoRestart: false,
};

const instance: InstanceRecord = {
  id: "i1",
  name: "Modded",
  loader: "fabric",
  gameVersion: "26.3",
  createdAt: 1,
  content: [
    { id: "modrinth:AANobbMI", source: "modrinth", kind: "mod", slug: "sodium", title: "Sodium",
      author: "jellysquid", iconUrl: null, enabled: true },
    { id: "curseforge:238222", source: "curseforge", kind: "shader", slug: "x", title: "X", author: "y",
      iconUrl: "https://a/b.png", enabled: false },
  ],
};

describe("errorText", () => {
  it.each([
    ["plain text", "Server is already running", "Server is already running"],
    ["error object", new Error("boom"), "boom"],
    ["empty text", "", ""],
    ["number", 42, "Something went wrong."],
    ["null", null, "Something went wrong."],
    ["object with message", { message: "not an error" }, "Something went wrong."],
  ])("%s", (_, value, expected) => expect(errorText(value)).toBe(expected));
});

describe("invoking commands", () => {
  it("rejects with the host's text unchanged, and with a generic text for anything else", async () => {
    const bridge = installBridge();
    bridge.invoke.mockRejectedValueOnce("Couldn't reach the relay: timed out");
    await expect(invokeCommand("server_folder", { id: "x" })).rejects.toThrow(
      new Error("Couldn't reach the relay: timed out"),
    );
    bridge.invoke.mockRejectedValueOnce({ code: 7 });
    await expect(invokeServerCommand("server_kill", { id: "x" })).rejects.toThrow(new Error("Something went wrong."));
  });

  it("sends every page call with its exact name and argument object", async () => {
    const bridge = installBridge();
    useAppStore.setState({
      settings: { ...useAppStore.getState().settings, memoryMb: 6144, javaPath: "/opt/java", jvmArgs: "-Xss2m",
        curseforgeKey: "key" },
    });
    const calls: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [() => loadAccount(), "account_get", {}],
      [() => accountApi.start("client"), "account_login_start", { clientId: "client" }],
      [() => accountApi.finish("client", { deviceCode: "dc", interval: 5 }), "account_login_finish",
        { clientId: "client", deviceCode: "dc", interval: 5 }],
      [() => accountApi.cancel(), "account_login_cancel", {}],
      [() => accountApi.logout(), "account_logout", {}],
      [() => openUrl("https://example.org"), "open_url", { url: "https://example.org" }],
      [() => openFolder("instance", "i1"), "open_folder", { kind: "instance", id: "i1" }],
      [() => launchInstance(instance), "game_launch", { config: {
        instanceId: "i1", loader: "fabric", memoryMb: 6144, javaPath: "/opt/java", jvmArgs: "-Xss2m",
        content: [
          { id: "modrinth:AANobbMI", source: "modrinth", kind: "mod", enabled: true },
          { id: "curseforge:238222", source: "curseforge", kind: "shader", enabled: false },
        ],
        curseforgeKey: "key" } }],
      [() => killGame("i1"), "game_kill", { id: "i1" }],
      [() => serverApi.start(server, "/opt/java"), "server_start", { config: {
        id: "s1", serverType: "paper", port: 25566, memoryMb: 3072, javaPath: "/opt/java", eulaAccepted: true,
        properties: { motd: "Friends", "white-list": "false" }, jvmArgs: "-Dx=1", aikarFlags: true,
        autoRestart: false } }],
      [() => serverApi.stop(server), "server_stop", { id: "s1", serverType: "paper" }],
      [() => serverApi.kill("s1"), "server_kill", { id: "s1" }],
      [() => serverApi.command("s1", "say hi"), "server_command", { id: "s1", command: "say hi" }],
      [() => serverApi.readFile("s1", "ops.json"), "server_read_file", { id: "s1", name: "ops.json" }],
      [() => serverApi.folder("s1"), "server_folder", { id: "s1" }],
      [() => serverApi.upnp("s1", 25566), "server_upnp_start", { id: "s1", port: 25566 }],
      [() => serverApi.upnpStop("s1"), "server_upnp_stop", { id: "s1" }],
      [() => serverApi.tunnel("s1", 25566), "server_tunnel_start", { id: "s1", port: 25566 }],
      [() => serverApi.tunnelStop("s1"), "server_tunnel_stop", { id: "s1" }],
      [() => serverApi.networkInfo(), "network_info", {}],
    ];
    for (const [call, name, args] of calls) {
      bridge.invoke.mockClear();
      await call();
      expect(bridge.invoke.mock.calls, name).toEqual([[name, args]]);
    }
  });

  it("keeps a stored motd override over the server's name", async () => {
    const bridge = installBridge();
    await serverApi.start({ ...server, properties: { motd: "Custom" } }, "");
    const [, args] = bridge.invoke.mock.calls[0];
    expect((args as { config: { properties: unknown } }).config.properties).toEqual({ motd: "Custom" });
  });

  it("swallows the failures of open_url and account_login_cancel only", async () => {
    const bridge = installBridge();
    bridge.invoke.mockRejectedValue("refused");
    await expect(openUrl("http://x")).resolves.toBeUndefined();
    await expect(accountApi.cancel()).resolves.toBeUndefined();
    await expect(accountApi.logout()).rejects.toThrow("refused");
    await expect(openFolder("instance", "x")).rejects.toThrow("refused");
  });

  it("stores the account, or no account when account_get fails", async () => {
    const account = { uuid: "u", name: "Steve", skinUrl: null, clientId: "c" };
    const bridge = installBridge({ account_get: () => account });
    await loadAccount();
    expect(useAccountStore.getState().account).toEqual(account);
    bridge.invoke.mockRejectedValueOnce("broken file");
    await loadAccount();
    expect(useAccountStore.getState().account).toBeNull();
  });
});

describe("outside the desktop shell", () => {
  it("rejects every command with its wrapper's text and never asks for the account", async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invokeCommand("account_get")).rejects.toThrow(new Error("This only works in the desktop app."));
    await expect(launchInstance(instance)).rejects.toThrow("This only works in the desktop app.");
    await expect(serverApi.start(server, "")).rejects.toThrow(new Error("Servers only work in the desktop app."));
    await expect(serverApi.networkInfo()).rejects.toThrow("Servers only work in the desktop app.");
    useAccountStore.setState({ account: { uuid: "u", name: "n", skinUrl: null, clientId: "c" } });
    await loadAccount();
    expect(useAccountStore.getState().account).toBeNull();
  });
});
