import { expect } from "vitest";
import { freePort, journey } from "./world";
import { createPaperServer, fill, press, serverOnline, shownWhen, stopServer } from "./steps";

journey("restarts a server that crashes when Restart on crash is on", async (world) => {
  await createPaperServer(world, await freePort());
  // The stand-in crashes in its first run when told to through its JVM arguments.
  await world.click("[role=tab]", "Settings");
  await fill(world, "input[aria-label='Extra JVM arguments']", "-Dstandin.crashes=1");
  await world.click("[role=switch][aria-label='Restart on crash']");
  expect(await (await world.element("[role=switch][aria-label='Restart on crash']")).getAttribute("aria-checked")).toBe("true");
  await world.click("[role=tab]", "Console");

  await press(world, "Start");
  await shownWhen(world, ".console", (lines) => lines.includes("[Korvanta] The server crashed. Restarting in 5 seconds..."), { ms: 60_000 });
  await shownWhen(world, ".console", (lines) => lines.includes("[standin] run: 2"), { ms: 30_000 });
  await serverOnline(world);

  await stopServer(world);
});
