// Runs in the page of a fresh launcher (as an async function body); returns one line per check.
const lines = [];
const check = (name, ok, detail = "") => lines.push(`${ok ? "ok" : "FAIL"} ${name}${ok || !detail ? "" : ": " + detail}`);
const bounded = (promise, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), 10000))]);
const failure = async (promise) => {
  try {
    return `resolved with ${JSON.stringify(await bounded(promise, "call"))}`;
  } catch (error) {
    return error;
  }
};
const korvanta = window.__KORVANTA__;

// The page's script has run once React has taken over the first screen built into the root.
const deadline = Date.now() + 10000;
while (!document.querySelector("#root[data-ready] .shell") && Date.now() < deadline)
  await new Promise((resolve) => setTimeout(resolve, 50));
check("page rendered", document.querySelector("#root[data-ready] .shell") !== null);
check("window size", window.innerWidth === 1180 && window.innerHeight === 720, `${window.innerWidth}x${window.innerHeight}`);

// Every file of the built page is served from the embedded set, byte for byte, with its type.
const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
for (const [path, sha256, type] of __EXPECTED_ASSETS__) {
  const response = await fetch(path);
  const digest = hex(await crypto.subtle.digest("SHA-256", await response.arrayBuffer()));
  const served = response.headers.get("content-type") ?? "";
  check(`asset ${path}`, response.status === 200 && digest === sha256 && served.startsWith(type),
    `${response.status} ${served} ${digest}`);
}
const sheets = [...document.styleSheets].filter((sheet) => sheet.href && sheet.cssRules.length > 0);
check("page applied its style sheet", sheets.length === document.querySelectorAll("link[rel=stylesheet]").length &&
  sheets.length > 0, String(sheets.length));
for (const path of ["/missing.js", "/assets", "/index.htm"]) {
  const response = await fetch(path);
  check(`404 for ${path}`, response.status === 404, String(response.status));
}

// Commands.
const info = await bounded(korvanta.invoke("network_info"), "network_info");
check("network_info", info !== null && typeof info === "object" && "lanIp" in info, JSON.stringify(info));
const notFound = await failure(korvanta.invoke("no_such"));
check("unknown command", notFound === "Command no_such not found", String(notFound));
const badUrl = await failure(korvanta.invoke("open_url", { url: "http://example.com" }));
check("arguments reach the command", badUrl === "Only https links can be opened.", String(badUrl));
const bytes = await failure(korvanta.invoke("open_url", new Uint8Array([1, 2, 3])));
check("bytes payload", String(bytes).endsWith("but the IPC call used a bytes payload"), String(bytes));

// Events emitted on a runtime thread reach the listener, in order.
const received = [];
let allReceived;
const done = new Promise((resolve) => (allReceived = resolve));
await korvanta.listen("game-log", (event) => {
  received.push(event);
  if (received.length === 3) allReceived();
});
await window.webkit.messageHandlers.korvantaSmoke.postMessage(JSON.stringify(
  ["one", "two", "three"].map((line) => ({ event: "game-log", payload: { id: "smoke", line } }))));
await bounded(done, "events");
check("events from the runtime", received.map((event) => `${event.event}:${event.payload.line}`).join(",") ===
  "game-log:one,game-log:two,game-log:three", JSON.stringify(received));

// Shell operations go through the permission list.
const maximized = await bounded(korvanta.window.isMaximized(), "isMaximized");
check("window operation", maximized === false, String(maximized));
const channel = window.webkit.messageHandlers.korvanta;
const refused = await bounded(channel.postMessage(JSON.stringify({ op: "window:set_title" })), "refused op");
check("unlisted operation refused", refused.ok === false && refused.error.includes("may not call window:set_title"),
  JSON.stringify(refused));
check("secure context", typeof crypto.randomUUID === "function");

// Navigation away from the app's pages is refused.
location.href = "https://127.0.0.1:9/";
await new Promise((resolve) => setTimeout(resolve, 500));
check("navigation refused", location.href.startsWith("korvanta://app/"), location.href);

localStorage.setItem("korvanta-smoke", "__TOKEN__");
return lines.join("\n");
