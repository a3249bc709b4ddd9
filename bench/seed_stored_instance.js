// Runs in the page through the KORVANTA_SMOKE_SCRIPT hook of the test build korvanta-test: stores the
// record of a user whose one instance is their own ("Bench Alpha", Forge), for the starts that follow.
localStorage.setItem("korvanta", JSON.stringify({
  state: {
    instances: [{ id: "bench-alpha", name: "Bench Alpha", loader: "forge", gameVersion: "26.3", createdAt: 0, content: [] }],
    selectedId: "bench-alpha",
    servers: [],
    selectedServerId: null,
    settings: { username: "Player", memoryMb: 6144, javaPath: "", jvmArgs: "", closeOnLaunch: false, curseforgeKey: "", azureClientId: "" },
  },
  version: 1,
}));
return JSON.stringify({ seeded: true });
