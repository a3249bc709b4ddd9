import { spawn } from "node:child_process";
import { once } from "node:events";
import { expect } from "vitest";
import { journey } from "./world";
import { press } from "./steps";

/** The glyph colours of the two loaders' tiles (the tile's own tint). */
const FABRIC = "#dbc8a8";
const FORGE = "#e2894a";
/** The light background of GTK's default theme, which a window shows until it draws its own. */
const GTK_LIGHT = "#f6f5f4";

/** Watches every frame of the screen until `done` returns; answers how many frames showed each colour. */
async function coloursShownWhile(colours: string[], done: () => Promise<void>): Promise<{ frames: number; seen: Record<string, number> }> {
  const program = process.env.KORVANTA_SCREEN_COLOURS;
  if (!program) throw new Error("KORVANTA_SCREEN_COLOURS is not set: run the journeys through CTest");
  const watcher = spawn(program, colours, { stdio: ["pipe", "pipe", "inherit"] });
  const exited = once(watcher, "exit");
  let answer = "";
  watcher.stdout!.on("data", (chunk: Buffer) => (answer += chunk.toString()));
  try {
    await done();
  } finally {
    watcher.stdin!.end();
    const [code] = await exited;
    if (code !== 0) throw new Error(`the screen watcher failed (${code})`);
  }
  return JSON.parse(answer);
}

journey("a start shows the stored instance from its first frame, never the built-in default nor a light frame", async (world) => {
  // Alpha, a Forge instance, in place of the default Fabric one.
  await world.click(".sidebar-heading button[aria-label='New instance']");
  const dialog = "form[aria-labelledby=new-instance-title]";
  await world.click(`${dialog} .segmented button`, "Forge");
  await world.type(`${dialog} input`, "Alpha");
  await world.click(`${dialog} button[type=submit]`, "Create instance");
  await world.click(".instance-item", "Fabric 26.3");
  await world.click("[role=tab]", "Details");
  await press(world, "Delete");
  await press(world, "Click again to confirm");
  await expect.poll(() => world.texts(".instance-item-name")).toEqual(["Alpha"]);
  await world.closeWindow();

  // The first start with Alpha stored draws it once the script has run, and keeps that screen; the
  // next one shows the kept screen before its script has run.
  for (const [start, keptShown] of [["drawn by the script", false], ["kept from the start before", true]] as const) {
    const shown = await coloursShownWhile([FABRIC, FORGE, GTK_LIGHT], async () => {
      await world.start();
      await world.element(".stage-title", "Alpha");
      // A while longer: the frames after the page is ready count too.
      await new Promise((resolve) => setTimeout(resolve, 1000));
    });
    expect(shown.seen[FORGE], `${start}: frames showing Alpha's tile`).toBeGreaterThan(0);
    expect(shown.seen[FABRIC], `${start}: frames showing the default instance's tile, of ${shown.frames}`).toBe(0);
    expect(shown.seen[GTK_LIGHT], `${start}: frames with the window still light, of ${shown.frames}`).toBe(0);
    expect(await world.driver.executeScript("return Boolean(window.__KORVANTA_STORED_SCREEN__.built)"), start).toBe(keptShown);
    await expect.poll(() => world.driver.executeScript("return localStorage.getItem('korvanta:first-screen') !== null"),
      { timeout: 10_000 }).toBe(true);
    await world.closeWindow();
  }
});
