import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { expect } from "vitest";
import { createPaperServer, recordShown, shownWhen, stopServer, windowId } from "./steps";
import { freePort, journey, poll, type World } from "./world";

const run = promisify(execFile);

/**
 * A double-click with the display's own pointer and button, as a mouse gives it: the window system
 * counts the two presses as one double-click, as it does for a user.
 */
async function doubleClick(at: { x: number; y: number }): Promise<void> {
  await run("xdotool", ["mousemove", "--window", await windowId(), String(Math.round(at.x)), String(Math.round(at.y)),
    "click", "--repeat", "2", "--delay", "80", "1"]);
}

/** Where a point of the Start button is in the window: its middle, or `inset` pixels in from its right edge. */
async function startButton(world: World, inset?: number): Promise<{ x: number; y: number }> {
  const start = await world.element(".server-head-actions button", "Start");
  const box = await start.getRect();
  return { x: inset === undefined ? box.x + box.width / 2 : box.x + box.width - inset, y: box.y + box.height / 2 };
}

journey("a double-click on Start starts the server and sends nothing else", async (world) => {
  await createPaperServer(world, await freePort());
  // In Start's middle the second click would land on Stop, at its right edge on Force stop.
  for (const inset of [undefined, 4]) {
    const shown = await recordShown(world, ".server-pill");
    await doubleClick(await startButton(world, inset));
    // A second click taken by Stop or Force stop ends the start: the server never comes online.
    const pills = await poll("the start to end", async () => {
      const pills = (await shown()).slice(1);
      return pills.some((pill) => ["Online", "Stopped", "Error"].includes(pill)) ? pills : undefined;
    }, 60_000);
    expect(pills.at(-1)).toBe("Online");
    await shownWhen(world, ".server-head-actions", (actions) => actions.includes("Stop"));
    await stopServer(world);
  }
  // Two starts and stops of the server: on a busy machine they take longer than one journey's usual time.
}, 240_000);
