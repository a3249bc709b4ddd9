// Runs in the page through the KORVANTA_SMOKE_SCRIPT hook of the test build korvanta-test (and in the floor):
// answers the page's steps up to its first contentful paint and, in the launcher, on to the page being
// ready (the marks index.html and main.tsx set), each as wall-clock ms since the epoch.
const paint = await new Promise((resolve, reject) => {
  const found = () => performance.getEntriesByName("first-contentful-paint")[0];
  if (found()) return resolve(found());
  new PerformanceObserver(() => found() && resolve(found())).observe({ type: "paint", buffered: true });
  setTimeout(() => reject(new Error("no first paint within 10 s")), 10000);
});
const steps = [["navigation start", 0]];
const [page] = performance.getEntriesByType("navigation");
if (page) {
  steps.push(["document received", page.responseEnd], ["document parsed", page.domInteractive]);
  steps.push(["DOMContentLoaded", page.domContentLoadedEventEnd]);
}
steps.push(["first contentful paint", paint.startTime]);
const root = document.getElementById("root");
for (let waited = 0; root && !("ready" in root.dataset) && waited < 10000; waited += 10) {
  await new Promise((resolve) => setTimeout(resolve, 10));
}
// The page marks the frame after it is ready too ("stored screen painted").
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
for (const mark of performance.getEntriesByType("mark")) steps.push([mark.name, mark.startTime]);
const at = (ms) => Math.round(performance.timeOrigin + ms);
return JSON.stringify({ paint: at(paint.startTime), steps: steps.map(([name, ms]) => [name, at(ms)]) });
