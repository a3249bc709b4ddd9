// The console flood of bench/console_flood.js in Debian's chromium with the fake bridge and, when a
// launcher binary is given, in the real window; prints one table with both: frames per second, the
// worst frame and the frames over 50 ms while the lines arrive, and the ms from the last line sent
// to the last line shown.
//   web/node_modules/.bin/vite-node bench/page_console.ts [launcher binary]   (bench/page_console.sh wraps it)
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage } from "../web/tests/e2e/browser";
import { buildPages, pageDist } from "../web/tests/e2e/build";
import { serveDirectory } from "../web/tests/e2e/server";

const RATE = 2000;
const SECONDS = 10;

interface Run {
  console: string;
  tab: string;
  fps: number;
  longestFrame: number;
  slowFrames: number;
  lastLineMs: number;
  openingFrame: number;
}
interface Answer {
  width: number;
  height: number;
  runs: Run[];
}

const pageScript = `const RATE = ${RATE}, SECONDS = ${SECONDS};\n` +
  ["page_steps.js", "console_flood.js"].map((name) => readFileSync(join(import.meta.dirname, name), "utf8")).join("\n");

async function inChromium(): Promise<Answer> {
  buildPages();
  const server = await serveDirectory(pageDist);
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser, server.url, { shell: {} });
    return JSON.parse(await page.evaluate(`(async () => {\n${pageScript}\n})()`));
  } finally {
    await browser.close();
    await server.close();
  }
}

function inRealWindow(launcher: string): Promise<Answer> {
  const work = mkdtempSync(join(tmpdir(), "korvanta-console-bench-"));
  const script = join(work, "flood.js");
  writeFileSync(script, pageScript);
  return new Promise<Answer>((resolve, reject) => {
    execFile(
      launcher,
      [],
      { env: { ...process.env, XDG_DATA_HOME: join(work, "data"), KORVANTA_SMOKE_SCRIPT: script }, timeout: 240_000 },
      (error, stdout, stderr) => {
        rmSync(work, { recursive: true, force: true });
        const answer = stdout.split("\n").find((line) => line.startsWith("{"));
        if (answer) resolve(JSON.parse(answer));
        else reject(new Error(`the launcher gave no figures (${error?.message ?? "no error"}): ${stdout}${stderr}`));
      },
    );
  });
}

const cell = (run: Run | undefined) =>
  (run
    ? [run.fps.toFixed(1), run.longestFrame.toFixed(0), String(run.slowFrames), run.lastLineMs.toFixed(0)]
    : ["-", "-", "-", "-"]
  ).map((figure) => figure.padStart(6)).join(" ");

const launcher = process.argv.slice(2).find((arg) => !arg.startsWith("-"));
const chromium = await inChromium();
const real = launcher ? await inRealWindow(launcher) : null;

console.log(`console flood: ${RATE} lines/s for ${SECONDS} s; page ${chromium.width}x${chromium.height}` +
  (real ? `, real window ${real.width}x${real.height}` : ", no launcher given"));
console.log("                 chromium, fake bridge             real window");
console.log("console  tab        fps  worst  >50ms   last       fps  worst  >50ms   last");
for (const run of chromium.runs) {
  const twin = real?.runs.find((other) => other.console === run.console && other.tab === run.tab);
  console.log(`${run.console.padEnd(8)} ${run.tab.padEnd(7)} ${cell(run)}    ${cell(twin)}`);
}
// Last: each open console's frame rate against its closed run, the reference of the same run.
for (const [name, answer] of [["chromium", chromium], ["real window", real]] as const) {
  if (!answer) continue;
  for (const target of ["game", "server"]) {
    const open = answer.runs.find((run) => run.console === target && run.tab === "open")!;
    const closed = answer.runs.find((run) => run.console === target && run.tab === "closed")!;
    console.log(`${name}, ${target} console: open/closed fps ${(open.fps / closed.fps).toFixed(2)}, ` +
      `worst frame ${open.longestFrame.toFixed(0)} ms against ${closed.longestFrame.toFixed(0)} ms closed, ` +
      `opened full ${closed.openingFrame.toFixed(0)} ms (target: 50 fps or more, no frame over 50 ms)`);
  }
}
