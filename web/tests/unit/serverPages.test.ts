import { describe, expect, it } from "vitest";
import { countWhitelistKicks, serverLineClass } from "../../src/pages/servers/consoleLines";
import { parsePlayerList, PLAYER_NAME_PATTERN } from "../../src/pages/servers/players";
import {
  changedOverrideKeys,
  isValidIntValue,
  parseServerProperties,
  propertySchema,
  rowMatches,
  shownMotd,
  shownPropertyValue,
  type PropertyField,
} from "../../src/pages/servers/properties";
import { parsePort, portFieldText } from "../../src/pages/servers/ServerSettingsTab";
import type { ServerRecord } from "../../src/store/types";

const rows = propertySchema.flatMap((group) => group.props);
const row = (key: string): PropertyField => rows.find((candidate) => candidate.key === key)!;

const server = (properties: Record<string, string> = {}): ServerRecord => ({
  id: "s", name: "Castle", type: "paper", port: 25565, memoryMb: 2048, eulaAccepted: true, createdAt: 1,
  properties, jvmArgs: "", aikarFlags: true, autoRestart: false,
});

describe("server.properties", () => {
  it("reads key=value lines the way the game writes them", () => {
    const text = [
      "#Minecraft server properties",
      "! also a comment",
      "  motd  =  Hello\\: world\\\\ \\n  ",
      "level-type=minecraft\\:flat\r",
      "separator-colon: skipped",
      "blank skipped",
      "",
      "max-players=10",
      "max-players=12",
      "unicode=\\u0041",
      "empty=",
    ].join("\n");
    expect(Object.fromEntries(parseServerProperties(text))).toEqual({
      // Only the line is trimmed: the blanks after "=" stay, the escapes are resolved one by one.
      motd: "  Hello: world\\ n",
      "level-type": "minecraft:flat",
      "max-players": "12",
      unicode: "u0041",
      empty: "",
    });
    expect(parseServerProperties(null).size).toBe(0);
  });

  it("shows the override, else the file's value, else the default; the motd falls back to the name", () => {
    const file = parseServerProperties("difficulty=hard\nmotd=From file\npvp=false");
    const overridden = server({ difficulty: "peaceful" });
    expect(shownPropertyValue(overridden, file, row("difficulty"))).toBe("peaceful");
    expect(shownPropertyValue(overridden, file, row("pvp"))).toBe("false");
    expect(shownPropertyValue(overridden, file, row("view-distance"))).toBe("10");
    expect(shownMotd(server(), new Map())).toBe("Castle");
    expect(shownMotd(server(), file)).toBe("From file");
    expect(shownMotd(server({ motd: "" }), file)).toBe("");
  });

  it("counts an override as changed only where it differs from the default the tab shows", () => {
    const none = new Map<string, string>();
    expect(changedOverrideKeys(server({ "white-list": "false" }), none)).toEqual([]);
    expect(changedOverrideKeys(server({ "white-list": "true", pvp: "true", motd: "Castle" }), none)).toEqual(["white-list"]);
    expect(changedOverrideKeys(server({ motd: "", difficulty: "hard", "custom-key": "x" }), none))
      .toEqual(["motd", "difficulty", "custom-key"]);
    // One equal to the default still changes a file that holds another value: it stays marked, so
    // its reset takes it back to the file's value.
    const file = parseServerProperties("pvp=false\nmotd=A Minecraft Server\nwhite-list=false\nhardcore=false\n");
    expect(changedOverrideKeys(server({ pvp: "true", motd: "Castle", "white-list": "false", hardcore: "false" }), file))
      .toEqual(["pvp", "motd"]);
  });

  it("keeps a whole number only inside the row's bounds", () => {
    const cases: [string, string, boolean][] = [
      ["view-distance", "3", true],
      ["view-distance", "32", true],
      ["view-distance", "2", false],
      ["view-distance", "33", false],
      ["network-compression-threshold", "-1", true],
      ["max-tick-time", "-1", true],
      ["max-tick-time", "-2", false],
      ["max-players", "0", true],
      ["max-players", "100000", true],
      ["max-players", "100001", false],
      ["max-chained-neighbor-updates", "-99999999", true],
      ["max-players", "", false],
      ["max-players", "-", false],
      ["max-players", "1-2", false],
      ["max-players", "007", true],
    ];
    for (const [key, text, valid] of cases) expect([key, text, isValidIntValue(row(key), text)]).toEqual([key, text, valid]);
  });

  it("finds rows by label, key or description", () => {
    const found = (search: string) => rows.filter((candidate) => rowMatches(candidate, search)).map((r) => r.key);
    expect(found("  RCON ")).toEqual(["enable-rcon", "rcon.port", "rcon.password", "broadcast-rcon-to-ops"]);
    expect(found("kick")).toEqual(
      expect.arrayContaining(["enforce-whitelist", "player-idle-timeout", "allow-flight", "rate-limit"]));
    expect(found("zzz")).toEqual([]);
    expect(found("")).toHaveLength(58);
  });
});

describe("player lists", () => {
  it("keep the entries with a text name and ignore anything else", () => {
    const text = JSON.stringify([
      { uuid: "1", name: "Alex", level: 4, bypassesPlayerLimit: false },
      { uuid: "2", name: 42 },
      "Steve",
      { name: "Banned", reason: "Griefing" },
    ]);
    expect(parsePlayerList(text)).toEqual([
      { uuid: "1", name: "Alex", level: 4 },
      { name: "Banned", reason: "Griefing" },
    ]);
    for (const broken of [null, "", "{", '{"name":"x"}', "null"]) expect(parsePlayerList(broken)).toEqual([]);
  });

  it("accept 1 to 16 letters, digits and underscores", () => {
    const accepted = ["a", "Steve_99", "x".repeat(16)];
    const refused = ["", "x".repeat(17), "two words", "dash-name", "Ünicode"];
    expect(accepted.map((name) => PLAYER_NAME_PATTERN.test(name))).toEqual(accepted.map(() => true));
    expect(refused.map((name) => PLAYER_NAME_PATTERN.test(name))).toEqual(refused.map(() => false));
  });
});

describe("console lines", () => {
  it("are coloured by the first rule that holds", () => {
    const cases: [string, string | undefined][] = [
      ["[Korvanta] Starting Java (Exception words don't matter here)", "korvanta"],
      ["[12:00:00] [Server thread/ERROR]: Boom", "error"],
      ["[12:00:00] [main/FATAL]: Boom", "error"],
      ["java.lang.IllegalStateException: nope", "error"],
      ["\tat net.minecraft.Main.main(Main.java:1)", "error"],
      ["[12:00:00] [Server thread/WARN]: Can't keep up!", "warn"],
      ["[12:00:00] [Server thread/INFO]: Done (3.2s)!", undefined],
      ["WARN without a logger tag", undefined],
      ["at the start without indentation", undefined],
    ];
    for (const [line, kind] of cases) expect([line, serverLineClass(line)]).toEqual([line, kind]);
  });

  it("count whitelist kicks with or without the hyphen, in any case", () => {
    expect(countWhitelistKicks([
      "Disconnecting Steve: You are not white-listed on this server!",
      "Alex lost connection: You are NOT WHITELISTED on this server",
      "whitelist is on",
    ])).toBe(2);
  });
});

describe("the port field", () => {
  it("keeps five digits while typing and stores only 1024 to 65535", () => {
    expect(portFieldText("25a565x")).toBe("25565");
    expect(portFieldText("1234567")).toBe("12345");
    expect([parsePort("80"), parsePort("70000"), parsePort(""), parsePort("1024"), parsePort("65535")])
      .toEqual([null, null, null, 1024, 65535]);
  });
});
