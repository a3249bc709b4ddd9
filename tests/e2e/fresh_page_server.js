// A running server's page dies: the page loaded afresh shows its console as it was, a share still
// being opened as pending ("Connecting...", no second request possible), and the address once it
// arrives; and again the open share, with Stop sharing. A server whose run ended is shown stopped
// with its console's last lines, not as a server that never ran.
const port = Number(localStorage.getItem("fresh-page-port") ?? 20000 + Math.floor(Math.random() * 20000));
const backToTheServer = async () => {
  open("Servers");
  return expectShown("the server online", () => shown(".server-pill") === "Online");
};

if (load === 0) {
  localStorage.setItem("fresh-page-port", String(port));
  localStorage.setItem("korvanta", JSON.stringify({
    state: {
      instances: [], selectedId: null, selectedServerId: "srv", settings: {},
      servers: [{ id: "srv", name: "Fresh page server", type: "paper", port, memoryMb: 1024, eulaAccepted: true,
        createdAt: 1, properties: { "white-list": "false" }, jvmArgs: "", aikarFlags: false, autoRestart: false }],
    },
    version: 1,
  }));
  // Only the seed needs a new load; the window's page may die but three times a minute.
  location.reload();
  return null;
}
if (load === 1) {
  open("Servers");
  await press("Start");
  await until("the server online", () => shown(".server-pill") === "Online");
  await until("the server's start in its console", () => shown(".console-view").includes(`Starting Minecraft server on *:${port}`));
  // The services hold their answers: the tunnel is still being opened when the page dies.
  await ask("pause the services");
  await press("Use tunnel");
  await until("the tunnel pending", () => button("Connecting..."));
  return killed();
}
if (load === 4) {
  open("Servers");
  const ended = await expectShown("the stopped server with its console's last lines",
    () => shown(".server-pill") === "Stopped" && /Server exited \(/.test(shown(".console-view")) &&
      shown(".console-view").includes(`Starting Minecraft server on *:${port}`));
  return verdict(ended ?? "ok");
}
const online = await backToTheServer();
if (online) return verdict(online);
if (load === 2) {
  const console = await expectShown("the console's lines", () => shown(".console-view").includes(`Starting Minecraft server on *:${port}`));
  const held = () => [...document.querySelectorAll(".address-actions button")];
  // A pending control keeps its place and the focus, so it may be held by aria-disabled alone.
  const takesNoPress = (control) => control.disabled || control.getAttribute("aria-disabled") === "true";
  const pending = await expectShown("the tunnel still connecting, both share buttons held",
    () => button("Connecting...") && held().length === 2 && held().every(takesNoPress));
  await ask("resume the services");
  if (console || pending) return verdict([console, pending].filter(Boolean).join("; "));
  const opened = await expectShown("the tunnel's address once it arrived",
    () => /Tunnel/.test(shown(".address-card.public")) && /127\.0\.0\.1:\d+/.test(shown(".address-card.public")));
  if (opened) return verdict(opened);
  return killed();
}
const shared = await expectShown("the open tunnel with Stop sharing",
  () => /127\.0\.0\.1:\d+/.test(shown(".address-card.public")) && button("Stop sharing"));
if (shared) return verdict(shared);
// Ended before the page dies, so the page loaded afresh can only learn of it from the host.
await press("Stop");
await until("the server stopped", () => shown(".server-pill") === "Stopped");
return killed();
