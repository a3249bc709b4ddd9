import { expect } from "vitest";
import { journey, poll } from "./world";
import { createInstance, fill, playToTheEnd, sha256, signIn } from "./steps";

journey("plays a Vanilla instance: progress steps, running, the game's lines in Logs, the exit", async (world) => {
  await signIn(world);
  // The stand-in game stays a little while, so the running state can be seen.
  await world.click(".nav-item", "Settings");
  await fill(world, "input[aria-label='JVM arguments']", "-Dstandin.sleepMs=3000");
  await world.click(".nav-item", "Home");
  expect(await createInstance(world, "Vanilla")).toBe("Vanilla 26.3");

  // A first start downloads Java, the game and its files, the steps shown under the button one after
  // another (steps that pass within one redraw are not seen), then the game runs.
  const shown = await playToTheEnd(world);
  const steps = ["Signing in", "Reading game files", "Checking Java", "Preparing mod loader", "Downloading game",
    "Downloading libraries", "Downloading assets", "Syncing mods", "Starting", "Game is running"];
  const seen = shown.map((text) => steps.findIndex((step) => text.startsWith(step))).filter((index) => index >= 0);
  // The page shows "Starting" itself at the press, before the launcher's first step.
  const launcherSteps = seen[0] === steps.indexOf("Starting") ? seen.slice(1) : seen;
  expect(new Set(launcherSteps).size, shown.join(" | ")).toBeGreaterThanOrEqual(4);
  expect(launcherSteps.every((index, at) => at === 0 || index >= launcherSteps[at - 1]), shown.join(" | ")).toBe(true);
  expect(seen.at(-1)).toBe(steps.indexOf("Game is running"));

  // The Logs tab holds the launcher's lines and the stand-in game's, which got the real token.
  await world.click(".instance-item", "Vanilla 26.3");
  await world.click("[role=tab]", "Logs");
  // The exit line comes with the console's next batch of lines, a moment after the button shows PLAY.
  const exited = "[Korvanta] Game exited (exit code: 0).";
  const logs = await poll("the exit line in Logs", async () => {
    const text = await world.text(".console");
    return text.includes(exited) ? text : undefined;
  });
  expect(logs).toContain("[Korvanta] Java 25 not found. Downloading Eclipse Temurin 25...");
  expect(logs).toContain("standin: args --username Notch --version 26.3");
  expect(logs).toContain("--accessToken <token>");
  expect(logs).toContain(`standin: token sha256 ${sha256(world.fakes.gameAccessToken)}`);
});
