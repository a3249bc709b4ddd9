import { expect } from "vitest";
import { fill, shownWhen, signIn } from "./steps";
import { journey, poll, type World } from "./world";

// The longest name an instance may have: with it, the failure below is as long as a failed download's.
const NAME = "Survival with the friends from the guild";

/** What the window shows of its status bar and title bar, measured in the page. */
async function measure(world: World) {
  return (await world.driver.executeScript(`
    const status = document.querySelector(".status-text");
    const close = document.querySelector(".titlebar button[aria-label=Close]").getBoundingClientRect();
    const shell = document.querySelector(".shell").getBoundingClientRect();
    return {
      window: innerWidth,
      closeRight: close.right,
      shellWidth: shell.width,
      statusHeight: status.getBoundingClientRect().height,
      // Cut where it does not fit: cut with an ellipsis, not merely clipped.
      cut: status.scrollWidth > status.clientWidth && getComputedStyle(status).textOverflow === "ellipsis",
      tooltip: status.title,
    };`)) as { window: number; closeRight: number; shellWidth: number; statusHeight: number; cut: boolean; tooltip: string };
}

/** Sizes the window as a user drags it; a page wider than the window holds the window at its width. */
async function resize(world: World, size: { width: number; height: number }) {
  const refused = new Promise<never>((_, reject) =>
    setTimeout(() => reject(new Error(`the window did not take the size ${size.width} x ${size.height}`)), 15_000),
  );
  await Promise.race([world.driver.manage().window().setRect(size), refused]);
}

journey("a long failure in the status bar is cut on one line and keeps the Close button in the window", async (world) => {
  await signIn(world);
  await world.click(".instance-item");
  await world.click("[role=tab]", "Details");
  await fill(world, "input[aria-label=Name]", NAME);
  await shownWhen(world, ".instance-item-name", (name) => name === NAME);

  // The services go away: the launch fails with a text that names the whole address it asked.
  await world.fakes.stop();
  await world.click(".nav-item", "Home");
  await world.click(".play-button");
  const status = await shownWhen(world, ".status-text", (text) => text.includes("https://"), { ms: 30_000 });

  // The default size, then the smallest the window allows, where the text no longer fits.
  for (const width of [1180, 960]) {
    if (width !== 1180) await resize(world, { width, height: 600 });
    const shown = await poll(`the window at ${width} px`, async () => {
      const measured = await measure(world);
      return measured.window === width ? measured : undefined;
    });
    expect(shown.closeRight).toBeLessThanOrEqual(shown.window);
    expect(shown.shellWidth).toBeLessThanOrEqual(shown.window);
    expect(shown.statusHeight).toBeLessThan(20);
    expect(shown.tooltip).toBe(status);
    if (width === 960) expect(shown.cut).toBe(true);
  }
});
