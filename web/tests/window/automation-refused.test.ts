import { error as webdriverError } from "selenium-webdriver";
import { expect, test } from "vitest";
import { World } from "./world";

test("a start without the automation flag accepts no WebDriver session", async () => {
  const world = await World.create();
  try {
    await expect(world.start([])).rejects.toBeInstanceOf(webdriverError.SessionNotCreatedError);
  } finally {
    await world.dispose();
  }
});
