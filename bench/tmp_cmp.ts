import { execFile } from "node:child_process";
import { readFileSync, writeFileSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
const seconds = Number(process.env.S ?? 5);
const script = `const RATE = 2000, SECONDS = ${seconds};\n` + readFileSync("/tmp/page-shots/flood_any.js", "utf8");
for (const bin of process.argv.slice(2)) {
  const work = mkdtempSync(join(tmpdir(), "cmp-"));
  writeFileSync(join(work, "s.js"), script);
  const out: string = await new Promise((r) => execFile(bin, [], { env: { ...process.env, XDG_DATA_HOME: join(work, "d"), KORVANTA_SMOKE_SCRIPT: join(work, "s.js") }, timeout: 300000 }, (e, o, err) => r(o + err)));
  const line = out.split("\n").find((l) => l.startsWith("{"));
  if (!line) { console.log(bin, out.slice(0, 500)); continue; }
  for (const run of JSON.parse(line).runs) console.log(bin.padEnd(32), run.console, run.tab.padEnd(6), run.fps.toFixed(1), Math.round(run.longestFrame), run.slowFrames, Math.round(run.lastLineMs));
}
