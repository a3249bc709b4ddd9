import { freePort, journey } from "./world";
import { createPaperServer, fill, press, serverOnline, shownWhen } from "./steps";

journey("a server that prints without pause is held back: the window answers and Force stop ends it", async (world) => {
  await createPaperServer(world, await freePort());
  // Right after its ready line the stand-in prints numbered lines as fast as it can.
  await world.click("[role=tab]", "Settings");
  await fill(world, "input[aria-label='Extra JVM arguments']", "-Dstandin.lines=2000000000");
  await world.click("[role=tab]", "Console");
  await press(world, "Start");
  await serverOnline(world);

  // The flood keeps reaching the console, and the window keeps answering meanwhile.
  const lastNumber = (lines: string) => Number(/line (\d+)\s*$/.exec(lines)?.[1] ?? 0);
  const first = lastNumber(await shownWhen(world, ".console", (lines) => lastNumber(lines) > 0, { ms: 30_000 }));
  await shownWhen(world, ".console", (lines) => lastNumber(lines) > first + 100_000, { ms: 30_000 });

  await world.click("button[aria-label='Force stop']");
  await shownWhen(world, ".server-pill", (pill) => pill === "Stopped");
  await shownWhen(world, ".console", (lines) => lines.trimEnd().endsWith("[Korvanta] Server killed."));
});
