// Runs in the page (as an async function body) of a fresh launcher or of the built page in
// chromium with the fake bridge: floods the game console and a server console with `RATE` lines per
// second for `SECONDS` seconds, once with the console's tab open and once with another tab open,
// and answers one JSON text with the figures of each run:
//   fps          frames per second while the lines arrive (requestAnimationFrame callbacks);
//   longestFrame the longest gap between two frames, in ms;
//   slowFrames   how many of those gaps were over 50 ms;
//   lastLineMs   from the moment the last line was sent to the first frame that shows it (with the
//                console closed: its tab is opened at that moment);
//   openingFrame with the console closed: the longest frame from the press of its tab to that first
//                frame, the cost of drawing a full console at once.
// The runner puts `const RATE = ..., SECONDS = ...;` and bench/page_steps.js before this text.
//
// In the real window the lines travel as the host's own: each batch goes to the test-only hook,
// which emits every line as an event from the runtime. In chromium the fake bridge hands them to
// the page's listeners at once.

const send = window.__fakeShell
  ? async (events) => events.forEach(({ event, payload }) => window.__fakeShell.emit(event, payload))
  : (events) => window.webkit.messageHandlers.korvantaSmoke.postMessage(JSON.stringify(events));

// Lines like a modded client's or a server's: mostly short, every fiftieth long enough to wrap.
const LEVELS = ["INFO", "INFO", "INFO", "WARN", "INFO", "ERROR", "INFO"];
let numbered = 0;
function nextLine(thread) {
  const n = ++numbered;
  const text = n % 50 === 0
    ? `Caused by: java.lang.IllegalStateException: ${"state ".repeat(40)}${n}`
    : `Loaded chunk [${n % 997}, ${(n * 31) % 1009}] for level minecraft:overworld in ${n % 17} ms (${n})`;
  return `[12:${String((n / 60) % 60 | 0).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}] [${thread}/${LEVELS[n % LEVELS.length]}]: ${text}`;
}

const consoles = [
  { name: "game", event: "game-log", thread: "Render thread", page: () => press(".instance-item-name", stored().instances[0].name),
    id: () => stored().instances[0].id, tab: "Logs", otherTab: "Content", cap: 3000 },
  { name: "server", event: "server-log", thread: "Server thread", page: () => press(".nav-item", "Servers"),
    id: () => stored().servers[0].id, tab: "Console", otherTab: "Settings", cap: 2000 },
];

// The console's last line element, however deep the console nests its lines.
function lastDrawn() {
  let line = document.querySelector(".console-lines")?.lastElementChild;
  while (line?.lastElementChild) line = line.lastElementChild;
  return line?.textContent ?? null;
}

async function flood(target, open) {
  await target.page();
  await pressTab(open ? target.tab : target.otherTab);
  const id = target.id();
  const batch = (count) =>
    Array.from({ length: count }, () => ({ event: target.event, payload: { id, line: nextLine(target.thread) } }));
  // The console holds its full share of lines before the clock starts, so every batch also
  // pushes old lines out.
  for (let filled = 0; filled < target.cap; filled += 500) await send(batch(500));
  await wait(500);

  const frames = [];
  let counting = true;
  const count = (time) => {
    frames.push(time);
    if (counting) requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  const total = RATE * SECONDS;
  const start = performance.now();
  let sent = 0;
  let last = null;
  while (sent < total) {
    await wait(10);
    const due = Math.min(total, Math.floor(((performance.now() - start) / 1000) * RATE));
    if (due <= sent) continue;
    const events = batch(due - sent);
    last = events[events.length - 1].payload.line;
    send(events);
    sent = due;
  }
  const lastSent = performance.now();
  counting = false;
  const opening = [];
  if (!open) {
    requestAnimationFrame(function countOpening(time) {
      opening.push(time);
      if (lastDrawn() !== last) requestAnimationFrame(countOpening);
    });
    await pressTab(target.tab);
  }
  await until("the last line to show", () => lastDrawn() === last);
  const lastLineMs = performance.now() - lastSent;
  const openingFrame = Math.max(0, ...opening.slice(1).map((time, i) => time - opening[i]));

  const during = frames.filter((time) => time <= lastSent);
  let longestFrame = 0;
  let slowFrames = 0;
  for (let i = 1; i < during.length; i++) {
    const gap = during[i] - during[i - 1];
    longestFrame = Math.max(longestFrame, gap);
    if (gap > 50) slowFrames++;
  }
  const fps = ((during.length - 1) * 1000) / (during[during.length - 1] - during[0]);
  return { console: target.name, tab: open ? "open" : "closed", fps, longestFrame, slowFrames, lastLineMs, openingFrame, lines: total };
}

await setUpRecords();

const runs = [];
for (const target of consoles) {
  // The closed run first: it is the reference, and it leaves the console full for the open run.
  runs.push(await flood(target, false));
  runs.push(await flood(target, true));
}
return JSON.stringify({ width: innerWidth, height: innerHeight, runs });
