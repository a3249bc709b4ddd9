// Loading the stored record: legacy members are migrated and anything of the wrong kind (a record
// written by an older build, hand-edited or foreign) gives way to the defaults rather than
// reaching the screens.
import type { AppSettings, ContentEntry, InstanceRecord, ServerRecord } from "./types";
import { GAME_VERSION } from "./vocabulary";

export const STORAGE_KEY = "korvanta";
export const STORAGE_VERSION = 1;

export interface PersistedState {
  instances: InstanceRecord[];
  selectedId: string | null;
  servers: ServerRecord[];
  selectedServerId: string | null;
  settings: AppSettings;
}

export const DEFAULT_SETTINGS: AppSettings = {
  username: "Player",
  memoryMb: 4096,
  javaPath: "",
  jvmArgs: "",
  closeOnLaunch: false,
  curseforgeKey: "",
  azureClientId: "",
};

type Loose = Record<string, unknown>;

const asObject = (value: unknown): Loose | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Loose) : null;

const text = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const number = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const flag = (value: unknown, fallback: boolean): boolean => (typeof value === "boolean" ? value : fallback);

/** The objects of a list that carry a text `id`; anything else in it is dropped. */
function records(value: unknown): Loose[] {
  if (!Array.isArray(value)) return [];
  return value.map(asObject).filter((item): item is Loose => item !== null && typeof item.id === "string");
}

function contentEntry(entry: Loose): ContentEntry {
  return {
    id: entry.id as string,
    source: text(entry.source, "modrinth"),
    kind: text(entry.kind, "mod"),
    slug: text(entry.slug, ""),
    title: text(entry.title, ""),
    author: text(entry.author, ""),
    iconUrl: textOrNull(entry.iconUrl),
    enabled: flag(entry.enabled, true),
  };
}

/** An entry of the legacy `mods` list, which only ever held Modrinth mods. */
function legacyMod(mod: Loose): Loose | null {
  if (typeof mod.projectId !== "string") return null;
  return { ...mod, id: "modrinth:" + mod.projectId, source: "modrinth", kind: "mod" };
}

export function migrateInstance(stored: Loose): InstanceRecord {
  const { mods, ...rest } = stored;
  const entries =
    rest.content !== undefined
      ? records(rest.content)
      : (Array.isArray(mods) ? mods : [])
          .map(asObject)
          .filter((mod): mod is Loose => mod !== null)
          .map(legacyMod)
          .filter((mod): mod is Loose => mod !== null);
  const instance: InstanceRecord = {
    id: rest.id as string,
    name: text(rest.name, ""),
    loader: text(rest.loader, "vanilla"),
    gameVersion: GAME_VERSION,
    createdAt: number(rest.createdAt, 0),
    content: entries.map(contentEntry),
  };
  if (typeof rest.icon === "string") instance.icon = rest.icon;
  return instance;
}

export function migrateServer(stored: Loose): ServerRecord {
  const { loader, ...rest } = stored;
  const properties: Record<string, string> = {};
  for (const [key, value] of Object.entries(asObject(rest.properties) ?? {})) {
    if (typeof value === "string") properties[key] = value;
  }
  const server: ServerRecord = {
    id: rest.id as string,
    name: text(rest.name, ""),
    type: text(rest.type, text(loader, "vanilla")),
    port: number(rest.port, 25565),
    memoryMb: number(rest.memoryMb, 2048),
    eulaAccepted: flag(rest.eulaAccepted, false),
    createdAt: number(rest.createdAt, 0),
    properties,
    jvmArgs: text(rest.jvmArgs, ""),
    // A stored server without the member predates the flags: it keeps them off.
    aikarFlags: flag(rest.aikarFlags, false),
    autoRestart: flag(rest.autoRestart, false),
  };
  if (typeof rest.icon === "string") server.icon = rest.icon;
  return server;
}

function mergeSettings(stored: unknown): AppSettings {
  const settings: AppSettings = { ...DEFAULT_SETTINGS };
  const given = asObject(stored) ?? {};
  for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof AppSettings)[]) {
    if (typeof given[key] === typeof DEFAULT_SETTINGS[key]) (settings as unknown as Loose)[key] = given[key];
  }
  return settings;
}

const selection = (value: unknown, fallback: string | null): string | null =>
  typeof value === "string" || value === null ? value : fallback;

/** The persisted fields after loading `stored` (undefined when nothing usable is stored) over `defaults`. */
export function mergeStoredState(stored: unknown, defaults: PersistedState): PersistedState {
  const state = asObject(stored) ?? {};
  return {
    instances: records(Array.isArray(state.instances) ? state.instances : defaults.instances).map(migrateInstance),
    selectedId: "selectedId" in state ? selection(state.selectedId, defaults.selectedId) : defaults.selectedId,
    servers: records(state.servers).map(migrateServer),
    selectedServerId:
      "selectedServerId" in state
        ? selection(state.selectedServerId, defaults.selectedServerId)
        : defaults.selectedServerId,
    settings: mergeSettings(state.settings),
  };
}
