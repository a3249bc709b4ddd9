// Runs in the page through the KORVANTA_SMOKE_SCRIPT hook of the test build korvanta-test: a start with
// the stored record, as a user's earlier start; it ends once the page has kept that stored screen for
// the starts that follow (a build that keeps none ends after 10 s).
for (let waited = 0; localStorage.getItem("korvanta:first-screen") === null && waited < 10000; waited += 50) {
  await new Promise((resolve) => setTimeout(resolve, 50));
}
return JSON.stringify({ kept: localStorage.getItem("korvanta:first-screen") !== null });
