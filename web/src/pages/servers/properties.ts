// The editable keys of server.properties, how the file is read back, and which value a row shows.
// The page never writes the file: changes are stored as overrides and sent with the next start.
import type { ServerRecord } from "../../store/types";

export type PropertyType = "bool" | "int" | "enum" | "string" | "password";

export interface PropertyOption {
  value: string;
  label: string;
}

export interface PropertyField {
  key: string;
  label: string;
  type: PropertyType;
  default: string;
  min?: number;
  max?: number;
  options?: readonly PropertyOption[];
  description?: string;
  warning?: string;
}

export interface PropertyGroup {
  title: string;
  props: readonly PropertyField[];
}

export const OP_LEVEL_OPTIONS: readonly PropertyOption[] = [
  { value: "1", label: "1 - Bypass spawn protection" },
  { value: "2", label: "2 - Cheat commands" },
  { value: "3", label: "3 - Player management" },
  { value: "4", label: "4 - All commands" },
];

const options = (...pairs: [string, string][]): PropertyOption[] => pairs.map(([value, label]) => ({ value, label }));

export const propertySchema: readonly PropertyGroup[] = [
  {
    title: "Players & access",
    props: [
      { key: "white-list", label: "Whitelist", type: "bool", default: "false",
        description: "Only players on the whitelist can join." },
      { key: "enforce-whitelist", label: "Enforce whitelist", type: "bool", default: "false",
        description: "Kick online players who aren't whitelisted when the whitelist reloads." },
      { key: "max-players", label: "Max players", type: "int", default: "20", min: 0, max: 100000 },
      { key: "online-mode", label: "Online mode", type: "bool", default: "true",
        description: "Check that players own the game with Mojang.",
        warning: "Turning this off lets anyone join with any name, including impersonating you. Only do this on a private network or with a whitelist." },
      { key: "enforce-secure-profile", label: "Require secure chat profiles", type: "bool", default: "true",
        description: "Players must have a Mojang-signed public key to join." },
      { key: "prevent-proxy-connections", label: "Block VPN/proxy connections", type: "bool", default: "false",
        description: "Kick players whose connection comes from a different IP than they authenticated with." },
      { key: "op-permission-level", label: "Operator level", type: "enum", default: "4", options: OP_LEVEL_OPTIONS,
        description: "Default permission level for /op." },
      { key: "function-permission-level", label: "Function permission level", type: "enum", default: "2",
        options: OP_LEVEL_OPTIONS },
      { key: "player-idle-timeout", label: "Idle kick (minutes)", type: "int", default: "0", min: 0,
        description: "0 never kicks idle players." },
      { key: "hide-online-players", label: "Hide online players", type: "bool", default: "false",
        description: "Don't show the player list in the server browser." },
      { key: "accepts-transfers", label: "Accept transfers", type: "bool", default: "false",
        description: "Allow players to be transferred here from other servers." },
    ],
  },
  {
    title: "Gameplay",
    props: [
      { key: "gamemode", label: "Default game mode", type: "enum", default: "survival",
        options: options(["survival", "Survival"], ["creative", "Creative"], ["adventure", "Adventure"],
          ["spectator", "Spectator"]) },
      { key: "force-gamemode", label: "Force game mode", type: "bool", default: "false",
        description: "Put players in the default game mode every time they join." },
      { key: "difficulty", label: "Difficulty", type: "enum", default: "easy",
        options: options(["peaceful", "Peaceful"], ["easy", "Easy"], ["normal", "Normal"], ["hard", "Hard"]) },
      { key: "hardcore", label: "Hardcore", type: "bool", default: "false",
        description: "Players are banned when they die." },
      { key: "pvp", label: "PvP", type: "bool", default: "true", description: "Players can hurt each other." },
      { key: "allow-flight", label: "Allow flight", type: "bool", default: "false",
        description: "Don't kick players for flying (needed by some mods and plugins)." },
      { key: "allow-nether", label: "Allow the Nether", type: "bool", default: "true" },
      { key: "spawn-protection", label: "Spawn protection radius", type: "int", default: "16", min: 0,
        description: "Blocks around spawn only operators can edit. 0 turns it off." },
      { key: "enable-command-block", label: "Command blocks", type: "bool", default: "false" },
      { key: "generate-structures", label: "Generate structures", type: "bool", default: "true",
        description: "Villages, temples and other structures in new chunks." },
    ],
  },
  {
    title: "World",
    props: [
      { key: "level-name", label: "World folder", type: "string", default: "world",
        description: "Change to start a new world or load another folder." },
      { key: "level-seed", label: "Seed", type: "string", default: "",
        description: "Only used when a new world is created. Empty picks a random seed." },
      { key: "level-type", label: "World type", type: "enum", default: "minecraft:normal",
        options: options(["minecraft:normal", "Normal"], ["minecraft:flat", "Superflat"],
          ["minecraft:large_biomes", "Large biomes"], ["minecraft:amplified", "Amplified"],
          ["minecraft:single_biome_surface", "Single biome"]) },
      { key: "generator-settings", label: "Generator settings", type: "string", default: "{}",
        description: "JSON for superflat and single-biome worlds." },
      { key: "max-world-size", label: "World border radius", type: "int", default: "29999984", min: 1, max: 29999984 },
      { key: "view-distance", label: "View distance", type: "int", default: "10", min: 3, max: 32,
        description: "Chunks sent to players. Lower is faster." },
      { key: "simulation-distance", label: "Simulation distance", type: "int", default: "10", min: 3, max: 32,
        description: "Chunks that keep ticking around players." },
      { key: "initial-enabled-packs", label: "Enabled data packs", type: "string", default: "vanilla",
        description: "Comma-separated, applied when the world is created." },
      { key: "initial-disabled-packs", label: "Disabled data packs", type: "string", default: "" },
      { key: "region-file-compression", label: "Region file compression", type: "enum", default: "deflate",
        options: options(["deflate", "Deflate (smallest)"], ["lz4", "LZ4 (faster)"], ["none", "None"]) },
    ],
  },
  {
    title: "Server list",
    props: [
      { key: "motd", label: "Message of the day", type: "string", default: "",
        description: "Shown under the server name in the multiplayer list. Defaults to the server name." },
      { key: "enable-status", label: "Show in server list", type: "bool", default: "true",
        description: "Answer server-list pings. Off makes the server appear offline." },
      { key: "bug-report-link", label: "Bug report link", type: "string", default: "" },
    ],
  },
  {
    title: "Resource pack",
    props: [
      { key: "resource-pack", label: "Resource pack URL", type: "string", default: "" },
      { key: "resource-pack-sha1", label: "Resource pack SHA-1", type: "string", default: "" },
      { key: "resource-pack-id", label: "Resource pack UUID", type: "string", default: "" },
      { key: "require-resource-pack", label: "Require resource pack", type: "bool", default: "false",
        description: "Kick players who decline it." },
      { key: "resource-pack-prompt", label: "Prompt message", type: "string", default: "" },
    ],
  },
  {
    title: "Network",
    props: [
      { key: "server-ip", label: "Bind address", type: "string", default: "",
        description: "Leave empty to listen on all network interfaces." },
      { key: "network-compression-threshold", label: "Compression threshold", type: "int", default: "256", min: -1,
        description: "Packets larger than this many bytes are compressed. -1 turns compression off." },
      { key: "rate-limit", label: "Packet rate limit", type: "int", default: "0", min: 0,
        description: "Max packets per second before a player is kicked. 0 is unlimited." },
      { key: "use-native-transport", label: "Native transport", type: "bool", default: "true",
        description: "Linux-only networking optimization." },
      { key: "enable-query", label: "Enable query", type: "bool", default: "false",
        description: "GameSpy4 protocol for server-list sites." },
      { key: "query.port", label: "Query port", type: "int", default: "25565", min: 1, max: 65535 },
      { key: "enable-rcon", label: "Enable RCON", type: "bool", default: "false", description: "Remote console access.",
        warning: "RCON sends commands unencrypted. Use a strong password and don't expose its port publicly." },
      { key: "rcon.port", label: "RCON port", type: "int", default: "25575", min: 1, max: 65535 },
      { key: "rcon.password", label: "RCON password", type: "password", default: "" },
      { key: "broadcast-rcon-to-ops", label: "Broadcast RCON to ops", type: "bool", default: "true" },
    ],
  },
  {
    title: "Performance & advanced",
    props: [
      { key: "max-tick-time", label: "Watchdog timeout (ms)", type: "int", default: "60000", min: -1,
        description: "Stop the server if one tick takes longer than this. -1 turns it off." },
      { key: "pause-when-empty-seconds", label: "Pause when empty (seconds)", type: "int", default: "60", min: -1,
        description: "Stop ticking after the server has been empty this long. -1 never pauses." },
      { key: "max-chained-neighbor-updates", label: "Max chained block updates", type: "int", default: "1000000" },
      { key: "entity-broadcast-range-percentage", label: "Entity visibility range %", type: "int", default: "100",
        min: 10, max: 1000 },
      { key: "sync-chunk-writes", label: "Synchronous chunk writes", type: "bool", default: "true",
        description: "Safer saves, slightly slower." },
      { key: "enable-jmx-monitoring", label: "JMX monitoring", type: "bool", default: "false" },
      { key: "broadcast-console-to-ops", label: "Broadcast console to ops", type: "bool", default: "true" },
      { key: "log-ips", label: "Log player IPs", type: "bool", default: "true" },
      { key: "text-filtering-config", label: "Text filtering config", type: "string", default: "" },
    ],
  },
];

/** Reads server.properties as the game writes it: `key=value` lines with backslash escapes. */
export function parseServerProperties(text: string | null): Map<string, string> {
  const values = new Map<string, string>();
  for (const rawLine of (text ?? "").split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === "" || line.startsWith("#") || line.startsWith("!")) continue;
    const separator = line.indexOf("=");
    if (separator < 0) continue;
    const key = line.slice(0, separator).trim();
    const value = line.slice(separator + 1).replace(/\\(.)/gs, "$1");
    values.set(key, value);
  }
  return values;
}

const own = (map: Record<string, string>, key: string) => Object.hasOwn(map, key);

/** The override, else the file's value, else the row's default. */
export function shownPropertyValue(server: ServerRecord, file: Map<string, string>, row: PropertyField): string {
  if (own(server.properties, row.key)) return server.properties[row.key];
  return file.get(row.key) ?? row.default;
}

/** The motd falls back to the server's name, which is what a start sends without an override. */
export function shownMotd(server: ServerRecord, file: Map<string, string>): string {
  if (own(server.properties, "motd")) return server.properties.motd;
  return file.get("motd") ?? server.name;
}

const rowsByKey = new Map(propertySchema.flatMap((group) => group.props.map((row) => [row.key, row] as const)));

/**
 * The override keys that change what the tab shows as a row's default (the motd's is the server's
 * name). One equal to it, like the "white-list" = "false" every new server starts with, still goes
 * to the file but reads as unchanged, unless the file holds another value: then it changes what the
 * tab would show without it, and its reset must stay within reach. A key outside the schema has no
 * default and always counts.
 */
export function changedOverrideKeys(server: ServerRecord, file: Map<string, string>): string[] {
  return Object.entries(server.properties)
    .filter(([key, value]) => {
      const row = rowsByKey.get(key);
      if (!row) return true;
      return value !== (key === "motd" ? server.name : row.default) || value !== (file.get(key) ?? value);
    })
    .map(([key]) => key);
}

/** An "int" row's text is stored only when it is a whole number inside the row's bounds. */
export function isValidIntValue(row: PropertyField, text: string): boolean {
  if (!/^-?\d+$/.test(text)) return false;
  const value = Number(text);
  return (row.min === undefined || value >= row.min) && (row.max === undefined || value <= row.max);
}

/** A row matches when the trimmed, lower-cased search is in its label, key or description. */
export function rowMatches(row: PropertyField, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  return (
    row.label.toLowerCase().includes(needle) ||
    row.key.includes(needle) ||
    (row.description?.toLowerCase().includes(needle) ?? false)
  );
}
