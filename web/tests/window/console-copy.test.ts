import { Key, Origin } from "selenium-webdriver";
import { expect } from "vitest";
import { freePort, journey, poll, type World } from "./world";
import { createPaperServer, fill, startServer, stopServer } from "./steps";

const serverLine = (n: number) => `[Server thread/INFO]: line ${n}`;
const numbered = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => serverLine(from + i));

/** Presses `key` with Ctrl held, in whatever has the focus. */
async function withCtrl(world: World, key: string): Promise<void> {
  await world.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

/** Ctrl+C, and the text the copy put on the clipboard. */
async function copy(world: World): Promise<string> {
  const before = Number(await world.driver.executeScript("return window.__copies.length"));
  await withCtrl(world, "c");
  return poll("the copy", async () => {
    const copies = (await world.driver.executeScript("return window.__copies")) as string[];
    return copies.length > before ? copies[copies.length - 1] : undefined;
  });
}

journey("copies a flooded server console whole: a drag held past its bottom edge, and Ctrl+A", async (world) => {
  await createPaperServer(world, await freePort());
  // The stand-in prints 3000 numbered lines after start-up; the console keeps the last 2000.
  await world.click("[role=tab]", "Settings");
  await fill(world, "input[aria-label='Extra JVM arguments']", "-Dstandin.lines=3000");
  await world.click("[role=tab]", "Console");
  await startServer(world);
  const lastLine = "let line = document.querySelector('.console-lines'); while (line?.lastElementChild) line = line.lastElementChild; return line?.textContent;";
  await poll("the last line to show", async () => ((await world.driver.executeScript(lastLine)) === serverLine(3000) ? true : undefined), 30_000);
  // What each copy hands the clipboard, as the page's own copy handling left it.
  await world.driver.executeScript(
    "window.__copies = []; window.addEventListener('copy', (event) => window.__copies.push(event.clipboardData.getData('text/plain')));",
  );

  // From the top, a drag from inside the first line held below the console's bottom edge.
  const view = await world.element(".console-view");
  await view.click();
  await view.sendKeys(Key.HOME);
  const first = await (await world.element(".console-lines > [data-key]")).getRect();
  const box = await view.getRect();
  const at = (x: number, y: number) => ({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) });
  await world.driver.actions().move(at(first.x + 20, first.y + first.height / 2)).press().perform();
  try {
    await world.driver.actions().move(at(box.x + 80, box.y + box.height + 40)).perform();
    // Held there until the console has scrolled on by three views.
    await poll("the console to scroll on", async () =>
      Number(await world.driver.executeScript("return document.querySelector('.console-view').scrollTop")) > 3 * box.height ? true : undefined);
  } finally {
    await world.driver.actions().release().perform();
  }
  const dragged = (await copy(world)).split("\n");
  expect(dragged.length).toBeGreaterThan(40);
  expect(dragged).toEqual(numbered(1001, 1000 + dragged.length).map((line, i) => (i === 0 ? line.slice(line.length - dragged[0].length) : line)));

  // Ctrl+A in the console selects every kept line.
  await withCtrl(world, "a");
  expect((await copy(world)).split("\n")).toEqual(numbered(1001, 3000));

  await stopServer(world);
});
