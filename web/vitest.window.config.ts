import { defineConfig } from "vitest/config";

// Journeys through the real window: the launcher under WebKitWebDriver against korvanta-fakes.
// tests/e2e/window_journeys.sh runs them (it names the programs); one program at a time.
export default defineConfig({
  test: {
    include: ["tests/window/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
