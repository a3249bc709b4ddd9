import { journey } from "./world";
import { createInstance, expect, fill, playToTheEnd, sha256, signIn } from "./steps";

journey("plays a Vanilla instance: progress steps, running, the game's lines in Logs, the exit", async (world) => {
  await signIn(world);
  // The stand-in game stays a little while, so the running state can be seen.
  await world.click(".nav-item", "Settings");
  await fill(world, "input[aria-label='JVM arguments']", "-Dstandin.sleepMs=3000");
  await world.click(".nav-item", "Home");
  expect(await createInstance(world, "Vanilla")).toBe("Vanilla 26.3");

  // A first start downloads Java, the game and its files, each step shown under the button.
  const shown = await playToTheEnd(world);
  for (const step of ["Signing in", "Checking Java", "Downloading game", "Starting", "Game is running"])
    expect(shown.some((text) => text.startsWith(step)), `${step} in ${shown.join(" | ")}`).toBe(true);
  expect(shown.indexOf("Checking Java")).toBeLessThan(shown.indexOf("Game is running"));

  // The Logs tab holds the launcher's lines and the stand-in game's, which got the real token.
  await world.click(".instance-item", "Vanilla 26.3");
  await world.click("[role=tab]", "Logs");
  const logs = await world.text(".console");
  expect(logs).toContain("[Korvanta] Java 25 not found. Downloading Eclipse Temurin 25...");
  expect(logs).toContain("standin: args --username Notch --version 26.3");
  expect(logs).toContain("--accessToken <token>");
  expect(logs).toContain(`standin: token sha256 ${sha256(world.fakes.gameAccessToken)}`);
  expect(logs).toContain("[Korvanta] Game exited (exit code: 0).");
});
