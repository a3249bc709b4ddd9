import { Key } from "selenium-webdriver";
import { expect } from "vitest";
import { freePort, journey } from "./world";
import { createPaperServer, fill, shownWhen, startServer, stopServer } from "./steps";

journey("runs a Paper server: online, a console command echoed, a player whitelisted, stopped", async (world) => {
  await createPaperServer(world, await freePort());
  expect(await world.text(".server-pill")).toBe("Stopped");
  await startServer(world);

  // The console shows the server's own lines and echoes a command typed into it.
  await shownWhen(world, ".console", (lines) => lines.includes("Done (1.234s)!"));
  await fill(world, "input[aria-label='Server command']", "say hello from the journey", Key.ENTER);
  await shownWhen(world, ".console", (lines) => lines.includes("[standin] command: [say hello from the journey]"));

  // A player added on the Players tab shows in the whitelist the server wrote.
  await world.click("[role=tab]", "Players");
  await fill(world, "input[aria-label='Player name']", "Alex", Key.ENTER);
  await shownWhen(world, ".player-list[aria-label=Whitelist]", (list) => list.includes("Alex"));

  await stopServer(world);
  await world.click("[role=tab]", "Console");
  // Console lines are drawn in batches, so the last one may follow the status by a moment.
  await shownWhen(world, ".console", (lines) => lines.includes("[Korvanta] Server exited (exit code: 0)."));
});
