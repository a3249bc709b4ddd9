/** The console class of one game output line: the host's own lines, then errors, then warnings. */
export function gameLineClass(line: string): string | undefined {
  if (line.startsWith("[Korvanta]")) return "korvanta";
  if (line.includes("ERROR") || line.includes("FATAL") || line.includes("Exception")) return "error";
  if (line.includes("WARN")) return "warn";
  return undefined;
}
