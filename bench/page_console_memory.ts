// The web process's memory under a console flood in the real window: a server's console flooded
// with 1,000-byte lines as fast as the page takes them (bench/console_memory.js), once with the
// server's Console tab open and once with the Home page shown (the reference), each in a fresh
// launcher. Prints the web process's resident memory at 30, 60 and 90 s of the flood and 30 s after
// it ended, and last each point's console/home ratio against the 1.5x target.
//   web/node_modules/.bin/vite-node bench/page_console_memory.ts [launcher binary]   (bench/page_console.sh --memory wraps it)
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";

const FLOOD_SECONDS = 90;
const AFTER_SECONDS = 30;
const POINTS = [30, 60, 90, FLOOD_SECONDS + AFTER_SECONDS];
const TARGET = 1.5;

interface Sample {
  at: number;
  rssMb: number;
}
interface Run {
  shown: string;
  floodStart: number;
  floodEnd: number;
  taken: number;
  samples: Sample[];
}

const statusField = (pid: number, field: string): number | null => {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(`${field}:`));
    return line ? Number(line.split(/\s+/)[1]) : null;
  } catch {
    return null;
  }
};

/** The launcher's web processes (WebKit names them WebKitWebProcess; the kernel keeps 15 characters). */
function webProcesses(launcher: number): number[] {
  const found: number[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === launcher && comm.startsWith("WebKitWebProces")) found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function run(launcher: string, shown: "console" | "home"): Promise<Run> {
  const work = mkdtempSync(join(tmpdir(), "korvanta-memory-bench-"));
  const script = join(work, "flood.js");
  writeFileSync(script,
    `const SHOWN = "${shown}", FLOOD_SECONDS = ${FLOOD_SECONDS}, AFTER_SECONDS = ${AFTER_SECONDS};\n` +
    ["page_steps.js", "console_memory.js"].map((name) => readFileSync(join(import.meta.dirname, name), "utf8")).join("\n"));
  const child = spawn(launcher, [], {
    env: { ...process.env, XDG_DATA_HOME: join(work, "data"), KORVANTA_SMOKE_SCRIPT: script },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const samples: Sample[] = [];
  const sampler = setInterval(() => {
    const rss = webProcesses(child.pid!).reduce((sum, pid) => sum + (statusField(pid, "VmRSS") ?? 0), 0);
    if (rss > 0) samples.push({ at: Date.now(), rssMb: rss / 1024 });
  }, 1000);
  const limit = setTimeout(() => child.kill("SIGKILL"), (FLOOD_SECONDS + AFTER_SECONDS + 180) * 1000);
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise<Run>((resolve, reject) => {
    child.on("exit", () => {
      clearInterval(sampler);
      clearTimeout(limit);
      rmSync(work, { recursive: true, force: true });
      const answer = stdout.split("\n").find((line) => line.startsWith("{"));
      if (answer) resolve({ ...JSON.parse(answer), samples });
      else reject(new Error(`the launcher gave no figures: ${stdout}${stderr.slice(-2000)}`));
    });
  });
}

/** The memory at `seconds` after the flood began (past its length: after it ended), the first
 * sample at or after that moment. */
function memoryAt(run: Run, seconds: number): number {
  const moment = seconds > FLOOD_SECONDS ? run.floodEnd + (seconds - FLOOD_SECONDS) * 1000 : run.floodStart + seconds * 1000;
  return run.samples.find((sample) => sample.at >= moment)?.rssMb ?? NaN;
}

const launcher = process.argv[2] ?? "build/korvanta-test";
const runs = { home: await run(launcher, "home"), console: await run(launcher, "console") };

const cells = (values: number[]) => values.map((value) => value.toFixed(0).padStart(8)).join("");
console.log(`web-process memory (VmRSS, MB) under a full-speed flood of 1,000-byte lines in the real window; ` +
  `load average ${loadavg().map((load) => load.toFixed(1)).join(" ")}`);
console.log(`shown       ${POINTS.map((point) => (point > FLOOD_SECONDS ? `+${point - FLOOD_SECONDS}s end` : `${point} s`).padStart(8)).join("")}   lines/s taken`);
for (const [name, result] of Object.entries(runs)) {
  const rate = result.taken / ((result.floodEnd - result.floodStart) / 1000);
  console.log(`${name.padEnd(12)}${cells(POINTS.map((point) => memoryAt(result, point)))}   ${rate.toFixed(0)}`);
}
const ratios = POINTS.map((point) => memoryAt(runs.console, point) / memoryAt(runs.home, point));
console.log(`console/home${ratios.map((ratio) => `${ratio.toFixed(2)}x`.padStart(8)).join("")}`);
const worst = Math.max(...ratios);
console.log(`console open against Home: worst ${worst.toFixed(2)}x (target at most ${TARGET}x at every point): ` +
  (worst <= TARGET ? "target met" : "target missed"));
