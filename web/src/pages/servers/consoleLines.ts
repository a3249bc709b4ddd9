// How the server console colours a line, and the kick lines that raise the whitelist notice.

export type ServerLineClass = "korvanta" | "error" | "warn" | undefined;

const LOGGER_ERROR = /\/(ERROR|FATAL)\]/;
const LOGGER_WARN = /\/WARN\]/;
const STACK_FRAME = /^\s+at /;

export function serverLineClass(line: string): ServerLineClass {
  if (line.startsWith("[Korvanta]")) return "korvanta";
  if (LOGGER_ERROR.test(line) || line.includes("Exception") || STACK_FRAME.test(line)) return "error";
  if (LOGGER_WARN.test(line)) return "warn";
  return undefined;
}

const NOT_WHITELISTED = /not white-?listed/i;

export function countWhitelistKicks(lines: readonly string[]): number {
  let count = 0;
  for (const line of lines) if (NOT_WHITELISTED.test(line)) count += 1;
  return count;
}
