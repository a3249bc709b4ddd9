// Runs in the page through the KORVANTA_SMOKE_SCRIPT hook of the test build korvanta-test: answers
// the wall clock time (ms since the epoch) of the page's first contentful paint.
const paint = await new Promise((resolve, reject) => {
  const found = () => performance.getEntriesByName("first-contentful-paint")[0];
  if (found()) return resolve(found());
  new PerformanceObserver(() => found() && resolve(found())).observe({ type: "paint", buffered: true });
  setTimeout(() => reject(new Error("no first paint within 10 s")), 10000);
});
return JSON.stringify({ paint: performance.timeOrigin + paint.startTime });
