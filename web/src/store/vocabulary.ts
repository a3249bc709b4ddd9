// Tables shared by the stores and every screen.

export const GAME_VERSION = "26.3";

export const LOADERS = [
  { id: "vanilla", label: "Vanilla" },
  { id: "fabric", label: "Fabric" },
  { id: "quilt", label: "Quilt" },
  { id: "forge", label: "Forge" },
  { id: "neoforge", label: "NeoForge" },
] as const;

export const CONTENT_SOURCES = [
  { id: "modrinth", label: "Modrinth" },
  { id: "curseforge", label: "CurseForge" },
] as const;

export const CONTENT_KINDS = [
  { id: "mod", label: "Mods", singular: "Mod" },
  { id: "resourcepack", label: "Resource packs", singular: "Resource pack" },
  { id: "shader", label: "Shaders", singular: "Shader" },
] as const;

export const loaderLabel = (id: string): string => LOADERS.find((row) => row.id === id)?.label ?? id;
export const sourceLabel = (id: string): string => CONTENT_SOURCES.find((row) => row.id === id)?.label ?? id;
export const kindSingular = (id: string): string => CONTENT_KINDS.find((row) => row.id === id)?.singular ?? id;

export type ServerCategory = "Vanilla" | "Plugins" | "Mods" | "Hybrid" | "Proxies";

export const SERVER_CATEGORIES: readonly ServerCategory[] = ["Vanilla", "Plugins", "Mods", "Hybrid", "Proxies"];

export interface ServerTypeInfo {
  id: string;
  label: string;
  category: ServerCategory;
  available: boolean;
  tag?: string;
  proxy?: boolean;
  defaultPort?: number;
  description: string;
}

export const serverTypes: readonly ServerTypeInfo[] = [
  { id: "vanilla", label: "Vanilla", category: "Vanilla", available: true,
    description: "The official server from Mojang. No plugins or mods." },
  { id: "paper", label: "Paper", category: "Plugins", available: true,
    description: "Fast and stable. Runs Bukkit and Spigot plugins. The most popular choice." },
  { id: "purpur", label: "Purpur", category: "Plugins", available: true,
    description: "Paper fork with hundreds of extra gameplay and config options." },
  { id: "folia", label: "Folia", category: "Plugins", available: true, tag: "Alpha",
    description: "Paper fork that multithreads world regions for very large player counts. Most plugins don't support it." },
  { id: "leaf", label: "Leaf", category: "Plugins", available: true, tag: "Experimental",
    description: "Performance-focused Paper fork." },
  { id: "spigot", label: "Spigot", category: "Plugins", available: true, tag: "Builds from source",
    description: "The classic plugin server. Compiled with BuildTools on first start, which takes 5-10 minutes." },
  { id: "sponge", label: "SpongeVanilla", category: "Plugins", available: true, tag: "Release candidate",
    description: "Runs plugins written for the Sponge API." },
  { id: "pufferfish", label: "Pufferfish", category: "Plugins", available: false,
    description: "Performance-focused Paper fork. No 26.3 build yet." },
  { id: "fabric", label: "Fabric", category: "Mods", available: true,
    description: "Lightweight, fast-updating mod loader." },
  { id: "quilt", label: "Quilt", category: "Mods", available: true, tag: "Beta",
    description: "Community mod loader that also runs most Fabric mods." },
  { id: "forge", label: "Forge", category: "Mods", available: true,
    description: "The classic mod loader with a huge mod library." },
  { id: "neoforge", label: "NeoForge", category: "Mods", available: true,
    description: "Modern fork of Forge that most new Forge-style mods target." },
  { id: "mohist", label: "Mohist", category: "Hybrid", available: false,
    description: "Forge mods and Bukkit plugins together. No 26.3 build yet." },
  { id: "arclight", label: "Arclight", category: "Hybrid", available: false,
    description: "Mods and Bukkit plugins together. No 26.3 build yet (latest is 26.1.2)." },
  { id: "korvanta", label: "Korvanta", category: "Proxies", available: true, proxy: true,
    description: "Modern proxy that links several servers into one network." },
  { id: "bungeecord", label: "BungeeCord", category: "Proxies", available: true, proxy: true, defaultPort: 25577,
    description: "The original proxy. Uses port 25577 until its config.yml exists, then your chosen port." },
];

export function getServerType(id: string): ServerTypeInfo {
  return serverTypes.find((row) => row.id === id) ?? serverTypes[0];
}

export function isProxyServerType(id: string): boolean {
  return getServerType(id).proxy ?? false;
}

export const GAME_LOG_LIMIT = 3000;
export const SERVER_LOG_LIMIT = 2000;
