// Runs in the page of a fresh launcher: floods a server's console with 1,000-byte lines for
// `FLOOD_SECONDS`, with the server's Console tab open or with the Home page shown (`SHOWN`), then
// waits `AFTER_SECONDS`, and answers one JSON text: when the flood began and ended (epoch ms, for
// the runner's memory samples) and the lines the page took.
// The runner puts `const SHOWN = ..., FLOOD_SECONDS = ..., AFTER_SECONDS = ...;` and
// bench/page_steps.js before this text.
//
// The test-only hook starts a child that prints as fast as it can and forwards its lines as a
// server's output is forwarded: read while the page has room, so the flood runs at the page's pace.

const LINE_BYTES = 1000;

await setUpRecords();
const id = stored().servers[0].id;
if (SHOWN === "console") {
  await press(".nav-item", "Servers");
  await pressTab("Console");
} else {
  await press(".nav-item", "Home");
}

let taken = 0;
await window.__KORVANTA__.listen("server-log", () => taken++);
const floodStart = Date.now();
window.webkit.messageHandlers.korvantaSmoke.postMessage(
  JSON.stringify({ flood: { id, lineBytes: LINE_BYTES, seconds: FLOOD_SECONDS } }),
);
await wait(FLOOD_SECONDS * 1000);
const floodEnd = Date.now();
// A little longer than asked, so the runner's sample at the end falls inside the run.
await wait(AFTER_SECONDS * 1000 + 3000);
return JSON.stringify({ shown: SHOWN, floodStart, floodEnd, taken });
