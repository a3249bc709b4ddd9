// Builds the page (and the test harness) only when a source is newer than the last build.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";

export const webRoot = join(import.meta.dirname, "..", "..");
export const pageDist = join(webRoot, "dist");
export const harnessDist = join(webRoot, "tests", "e2e", ".harness-dist");

function newestMtime(path: string): number {
  if (!existsSync(path)) return 0;
  const stat = statSync(path);
  if (!stat.isDirectory()) return stat.mtimeMs;
  return Math.max(stat.mtimeMs, ...readdirSync(path).map((name) => newestMtime(join(path, name))));
}

const pageSources = ["src", "index.html", "vite.config.ts", "prerender.ts", "package-lock.json"].map((p) => join(webRoot, p));

function buildIfStale(outputIndex: string, sources: string[], viteArgs: string[]): void {
  const built = newestMtime(outputIndex);
  if (built > 0 && sources.every((source) => newestMtime(source) < built)) return;
  execFileSync(join(webRoot, "node_modules", ".bin", "vite"), ["build", "--logLevel", "warn", ...viteArgs], {
    cwd: webRoot,
    stdio: "inherit",
    // The test runner's NODE_ENV would otherwise give a development build of the libraries.
    env: { ...process.env, NODE_ENV: "production" },
  });
}

export function buildPages(): void {
  buildIfStale(join(pageDist, "index.html"), pageSources, []);
  buildIfStale(join(harnessDist, "index.html"), [...pageSources, join(webRoot, "tests", "e2e", "harness")], [
    "--config",
    join(webRoot, "tests", "e2e", "harness", "vite.config.ts"),
  ]);
}
