import { expect } from "vitest";
import { freePort, journey } from "./world";
import { createPaperServer, fill, focusOn, key, shownWhen, startServer } from "./steps";

journey("Enter on Stop, then Enter again a second later, stops the server once and saves its world", async (world) => {
  await createPaperServer(world, await freePort());
  // The stand-in reads its console only a while after it is up: the stop stays pending meanwhile.
  await world.click("[role=tab]", "Settings");
  await fill(world, "input[aria-label='Extra JVM arguments']", "-Dstandin.deafFor=8000");
  await world.click("[role=tab]", "Console");
  await startServer(world);

  await focusOn(world, ".server-head-actions button", "Stop");
  await key("Return");
  await shownWhen(world, ".server-head-actions", (actions) => actions.includes("Stopping..."));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await key("Return");
  // A forced stop would end the stand-in before it reads "stop"; a saved one answers it.
  await shownWhen(world, ".console", (lines) => lines.includes("Stopping the server"), { ms: 30_000 });
  await shownWhen(world, ".server-pill", (pill) => pill === "Stopped", { ms: 30_000 });
  expect(await world.driver.executeScript("return document.activeElement?.innerText.trim()")).toBe("Start");
});
