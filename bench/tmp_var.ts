import { execFile } from "node:child_process";
import { readFileSync, writeFileSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
const variants = [
  ["as is", ""],
  ["console layer", ".console { will-change: transform; }"],
  ["main hidden", ".main { overflow: hidden !important; }"],
  ["as is", ""],
  ["console layer", ".console { will-change: transform; }"],
  ["main hidden", ".main { overflow: hidden !important; }"],
];
const script = `const TARGET = ${process.env.TARGET ?? 1}, RATE = 2000, SECONDS = 5, VARIANTS = ${JSON.stringify(JSON.stringify(variants))};\n` + readFileSync("/tmp/page-shots/flood_var.js", "utf8");
const work = mkdtempSync(join(tmpdir(), "var-"));
writeFileSync(join(work, "s.js"), script);
const out: string = await new Promise((r) => execFile(process.argv[2], [], { env: { ...process.env, XDG_DATA_HOME: join(work, "d"), KORVANTA_SMOKE_SCRIPT: join(work, "s.js") }, timeout: 300000 }, (e, o, err) => r(o + err)));
const line = out.split("\n").find((l) => l.startsWith("{"));
if (!line) console.log(out.slice(0, 800));
else for (const run of JSON.parse(line).runs) console.log(run.tab.padEnd(16), run.fps.toFixed(1), Math.round(run.longestFrame), run.slowFrames, Math.round(run.lastLineMs));
