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

journey("copies a flooded server console whole: Ctrl+A, and a drag held past its bottom edge", async (world) => {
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

  const view = await world.element(".console-view");
  await view.click();
  await withCtrl(world, "a");
  expect((await copy(world)).split("\n")).toEqual(numbered(1001, 3000));

  // From the top, a drag from inside the first line held below the console's bottom edge (after a
  // click that ends the selection: a press on selected text would drag the text itself).
  await view.sendKeys(Key.HOME);
  const first = await (await world.element(".console-lines div:not(.console-block)")).getRect();
  const box = await view.getRect();
  const at = (x: number, y: number) => ({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) });
  await world.driver.actions().move(at(first.x + 20, first.y + first.height / 2)).click().pause(800).perform();
  await world.driver.actions()
    .move(at(first.x + 20, first.y + first.height / 2))
    .press()
    .move(at(box.x + 80, box.y + box.height + 40))
    .pause(1500)
    .release()
    .perform();
  const dragged = (await copy(world)).split("\n");
  expect(dragged.length).toBeGreaterThan(60);
  expect(dragged).toEqual(numbered(1001, 1000 + dragged.length).map((line, i) => (i === 0 ? line.slice(line.length - dragged[0].length) : line)));

  await stopServer(world);
});
