// Runs in the page of korvanta-test at each load (web_process_window.sh). The first load stores a
// server, has the host send its state as a live run's ("running") and asks for its web process to
// be killed; the load after that, in a new web process, answers what the page shows of the server.
const bounded = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (found) => {
  for (let waited = 0; waited < 10000; waited += 20) {
    const value = found();
    if (value) return value;
    await bounded(20);
  }
  return null;
};
const post = (message) => window.webkit.messageHandlers.korvantaSmoke.postMessage(JSON.stringify(message));
await until(() => "ready" in document.getElementById("root").dataset);

if (localStorage.getItem("web-process-smoke") === null) {
  localStorage.setItem("web-process-smoke", "killed");
  localStorage.setItem("korvanta", JSON.stringify({
    state: {
      instances: [], selectedId: null, selectedServerId: "srv", settings: {},
      servers: [{ id: "srv", name: "Smoke server", type: "paper", port: 25565, memoryMb: 1024, eulaAccepted: true,
        createdAt: 1, properties: {}, jvmArgs: "", aikarFlags: false, autoRestart: false }],
    },
    version: 1,
  }));
  // The state goes out behind a flood of lines, so that the kill finds deliveries under way: the
  // page loaded again must still be handed what follows them.
  const lines = Array.from({ length: 20000 }, (_, n) => ({ event: "server-log", payload: { id: "srv", line: `line ${n} `.padEnd(100, "x") } }));
  await post([...lines, { event: "server-status", payload: { id: "srv", status: "running", message: null }, live: true }]);
  await post({ say: "kill the web process" });
  return null;
}

[...document.querySelectorAll(".nav-item")].find((item) => item.textContent === "Servers").click();
const pill = await until(() => document.querySelector(".server-pill")?.textContent === "Online" && "Online");
const stop = [...document.querySelectorAll("button")].some((button) => button.textContent.trim() === "Stop");
return JSON.stringify({ pill: pill ?? document.querySelector(".server-pill")?.textContent ?? null, stop });
