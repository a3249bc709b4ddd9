import { afterEach, describe, expect, it, vi } from "vitest";
import { freshPage, storedRecord } from "./load";
import type { MemoryStorage } from "./setup";

afterEach(() => vi.restoreAllMocks());

const DEFAULT_SETTINGS = {
  username: "Player",
  memoryMb: 4096,
  javaPath: "",
  jvmArgs: "",
  closeOnLaunch: false,
  curseforgeKey: "",
  azureClientId: "",
};

describe("loading the stored record", () => {
  it("starts with the default instance selected and writes nothing until the first change", async () => {
    const { useAppStore } = await freshPage();
    const state = useAppStore.getState();
    expect(state.instances).toEqual([
      { id: "default", name: "Fabric 26.3", loader: "fabric", gameVersion: "26.3", createdAt: expect.any(Number),
        content: [] },
    ]);
    expect(state.selectedId).toBe("default");
    expect(state.servers).toEqual([]);
    expect(state.settings).toEqual(DEFAULT_SETTINGS);
    expect([state.page, state.status]).toEqual(["home", { tone: "idle", text: "Ready" }]);
    expect(window.localStorage.getItem("korvanta")).toBeNull();

    state.setPage("settings");
    state.setStatus({ tone: "info", text: "x" });
    const record = storedRecord();
    expect(Object.keys(record)).toEqual(["state", "version"]);
    expect(record.version).toBe(1);
    expect(Object.keys(record.state)).toEqual(["instances", "selectedId", "servers", "selectedServerId", "settings"]);
    expect(record.state.settings).toEqual(DEFAULT_SETTINGS);
  });

  it("survives a reload with what the user changed", async () => {
    let page = await freshPage();
    page.useAppStore.getState().createInstance({ name: "Forge world", loader: "forge" });
    page.useAppStore.getState().updateSettings({ memoryMb: 8192 });
    page = await freshPage();
    const state = page.useAppStore.getState();
    expect(state.instances.map((instance) => instance.name)).toEqual(["Fabric 26.3", "Forge world"]);
    expect(state.selectedId).toBe(state.instances[1].id);
    expect(state.settings.memoryMb).toBe(8192);
    expect(state.page).toBe("home");
  });

  it("migrates a record of an older build", async () => {
    const legacy = {
      state: {
        instances: [
          { id: "default", name: "Old", loader: "fabric", gameVersion: "1.21.4", createdAt: 5,
            mods: [
              { projectId: "AANobbMI", slug: "sodium", title: "Sodium", author: "j", iconUrl: null, enabled: false },
              { projectId: "P7dR8mSH", slug: "fabric-api", title: "Fabric API", author: "m", iconUrl: "https://i",
                enabled: true },
            ] },
          { id: "both", name: "Both", loader: "vanilla", gameVersion: "26.3", createdAt: 6, content: [],
            mods: [{ projectId: "X", slug: "x", title: "x", author: "x", iconUrl: null, enabled: true }] },
        ],
        selectedId: "default",
        servers: [{ id: "s", name: "Old server", loader: "purpur", port: 25570, memoryMb: 1024, eulaAccepted: true,
          createdAt: 7 }],
        selectedServerId: "s",
        settings: { memoryMb: 2048, javaPath: "/usr/bin/java" },
      },
      version: 1,
    };
    const { useAppStore } = await freshPage(JSON.stringify(legacy));
    const state = useAppStore.getState();
    expect(state.instances[0]).toEqual({
      id: "default", name: "Old", loader: "fabric", gameVersion: "26.3", createdAt: 5,
      content: [
        { id: "modrinth:AANobbMI", source: "modrinth", kind: "mod", slug: "sodium", title: "Sodium", author: "j",
          iconUrl: null, enabled: false },
        { id: "modrinth:P7dR8mSH", source: "modrinth", kind: "mod", slug: "fabric-api", title: "Fabric API",
          author: "m", iconUrl: "https://i", enabled: true },
      ],
    });
    expect(state.instances[1].content).toEqual([]);
    expect(state.servers).toEqual([
      { id: "s", name: "Old server", type: "purpur", port: 25570, memoryMb: 1024, eulaAccepted: true, createdAt: 7,
        properties: {}, jvmArgs: "", aikarFlags: false, autoRestart: false },
    ]);
    expect(state.settings).toEqual({ ...DEFAULT_SETTINGS, memoryMb: 2048, javaPath: "/usr/bin/java" });

    state.setPage("home");
    const written = storedRecord().state;
    expect(written.instances[0]).not.toHaveProperty("mods");
    expect(written.servers[0]).not.toHaveProperty("loader");
  });

  it("ignores a record of another version, says so, and replaces it at the next change", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { useAppStore } = await freshPage(
      JSON.stringify({ state: { instances: [], selectedId: null, servers: [], settings: {} }, version: 2 }),
    );
    expect(useAppStore.getState().instances.map((instance) => instance.id)).toEqual(["default"]);
    expect(error).toHaveBeenCalledOnce();
    useAppStore.getState().setPage("browse");
    expect(storedRecord().version).toBe(1);
    expect(storedRecord().state.instances).toHaveLength(1);
  });

  it("keeps an empty stored instance list empty, and a record without a version", async () => {
    const { useAppStore } = await freshPage(JSON.stringify({ state: { instances: [], selectedId: null } }));
    expect(useAppStore.getState().instances).toEqual([]);
    expect(useAppStore.getState().selectedId).toBeNull();
  });

  it.each([
    ["not JSON", "{not json"],
    ["a number", "5"],
    ["a text", '"korvanta"'],
    ["a list", "[1,2]"],
    ["state of the wrong kind", '{"state":"x","version":1}'],
    ["members of the wrong kind", '{"state":{"instances":"x","servers":{},"settings":[],"selectedId":7}}'],
    ["action names", '{"state":{"select":1,"setPage":null,"page":"nowhere","status":5}}'],
  ])("falls back to the defaults for a stored record that is %s", async (_, record) => {
    const { useAppStore } = await freshPage(record);
    const state = useAppStore.getState();
    expect(state.instances.map((instance) => instance.id)).toEqual(["default"]);
    expect(state.selectedId).toBe("default");
    expect(state.servers).toEqual([]);
    expect(state.settings).toEqual(DEFAULT_SETTINGS);
    expect([state.page, state.status.text]).toEqual(["home", "Ready"]);
    state.select("default");
    expect(useAppStore.getState().page).toBe("instance");
  });

  it("repairs fields of the wrong kind inside stored records", async () => {
    const { useAppStore } = await freshPage(JSON.stringify({ state: {
      instances: [{ id: "a", name: { x: 1 }, loader: 3, content: [{ id: "modrinth:x", title: 9 }, "junk"] }],
      servers: [[], { name: "no id" }, { id: "s", name: "S", type: "paper", port: "25565",
        properties: { motd: 1, difficulty: "hard" } }],
      settings: { memoryMb: "lots", closeOnLaunch: true, unknown: 1 },
    } }));
    const { instances, servers, settings } = useAppStore.getState();
    expect(instances[0]).toMatchObject({ id: "a", name: "", loader: "vanilla", gameVersion: "26.3" });
    expect(instances[0].content).toEqual([
      { id: "modrinth:x", source: "modrinth", kind: "mod", slug: "", title: "", author: "", iconUrl: null,
        enabled: true },
    ]);
    expect(servers).toHaveLength(1);
    expect(servers[0]).toMatchObject({ port: 25565, properties: { difficulty: "hard" } });
    expect(settings).toEqual({ ...DEFAULT_SETTINGS, closeOnLaunch: true });
  });

  it("only warns when local storage refuses a write", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { useAppStore } = await freshPage();
    (window.localStorage as unknown as MemoryStorage).failWrites = new Error("QuotaExceededError");
    useAppStore.getState().createInstance({ name: "Big", loader: "vanilla" });
    expect(useAppStore.getState().instances).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("QuotaExceededError"));
  });
});

describe("instance and server actions", () => {
  const entry = { id: "modrinth:abc", source: "modrinth", kind: "mod", slug: "s", title: "T", author: "A",
    iconUrl: null };

  it("adds content once and never re-enables it by adding again", async () => {
    const { useAppStore } = await freshPage();
    const { addContent, toggleContent, removeContent } = useAppStore.getState();
    addContent("default", entry);
    toggleContent("default", "modrinth:abc");
    addContent("default", { ...entry, title: "Again" });
    expect(useAppStore.getState().instances[0].content).toEqual([{ ...entry, enabled: false }]);
    removeContent("default", "modrinth:abc");
    expect(useAppStore.getState().instances[0].content).toEqual([]);
  });

  it("moves the selection when the selected instance or server is deleted", async () => {
    const { useAppStore } = await freshPage();
    const app = () => useAppStore.getState();
    app().createInstance({ name: "Second", loader: "quilt" });
    const second = app().instances[1].id;
    expect(app().selectedId).toBe(second);
    expect(app().page).toBe("home");
    app().deleteInstance(second);
    expect(app().selectedId).toBe("default");
    app().deleteInstance("default");
    expect([app().instances, app().selectedId]).toEqual([[], null]);

    app().createServer({ name: "A", type: "paper", eulaAccepted: true });
    app().createServer({ name: "B", type: "paper", eulaAccepted: true });
    const [a, b] = app().servers.map((server) => server.id);
    app().selectServer(a);
    app().deleteServer(b);
    expect(app().selectedServerId).toBe(a);
    app().deleteServer(a);
    expect(app().selectedServerId).toBeNull();
  });

  it("changes nothing for an id that does not exist", async () => {
    const { useAppStore } = await freshPage();
    const before = useAppStore.getState();
    before.renameInstance("nope", "x");
    before.deleteInstance("nope");
    before.addContent("nope", entry);
    before.updateServer("nope", { name: "x" });
    before.deleteServer("nope");
    before.select("nope");
    expect(useAppStore.getState()).toBe(before);
  });

  it("gives new servers the type's port, memory and flags", async () => {
    const { useAppStore } = await freshPage();
    const create = (type: string) => useAppStore.getState().createServer({ name: type, type, eulaAccepted: false });
    for (const type of ["paper", "paper", "bungeecord", "bungeecord", "korvanta", "unknown-type"]) create(type);
    const made = useAppStore.getState().servers.map(({ type, port, memoryMb, aikarFlags, properties }) =>
      [type, port, memoryMb, aikarFlags, properties]);
    expect(made).toEqual([
      ["paper", 25565, 2048, true, { "white-list": "false" }],
      ["paper", 25566, 2048, true, { "white-list": "false" }],
      ["bungeecord", 25577, 512, false, { "white-list": "false" }],
      ["bungeecord", 25578, 512, false, { "white-list": "false" }],
      ["korvanta", 25567, 512, false, { "white-list": "false" }],
      ["unknown-type", 25568, 2048, true, { "white-list": "false" }],
    ]);
    expect(useAppStore.getState().selectedServerId).toBe(useAppStore.getState().servers[5].id);
  });
});
