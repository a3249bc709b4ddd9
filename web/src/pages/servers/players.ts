// The server's own player lists (whitelist.json, ops.json, banned-players.json), read back as shown.

export interface PlayerEntry {
  name: string;
  uuid?: string;
  level?: number;
  reason?: string;
}

/** The entries with a text `name`, in file order; a missing, broken or non-list file gives none. */
export function parsePlayerList(text: string | null): PlayerEntry[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((item): PlayerEntry[] => {
    if (typeof item !== "object" || item === null || typeof item.name !== "string") return [];
    const entry: PlayerEntry = { name: item.name };
    if (typeof item.uuid === "string") entry.uuid = item.uuid;
    if (typeof item.level === "number") entry.level = item.level;
    if (typeof item.reason === "string") entry.reason = item.reason;
    return [entry];
  });
}

export const PLAYER_NAME_PATTERN = /^[A-Za-z0-9_]{1,16}$/;

export const INVALID_PLAYER_NAME_TEXT = "Enter a valid player name (letters, numbers, underscores, up to 16).";
