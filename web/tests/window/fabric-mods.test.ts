import { expect } from "vitest";
import { journey, type World } from "./world";
import { createInstance, fill, instanceFiles, playToTheEnd, shownWhen, signIn } from "./steps";

journey("adds a Modrinth mod and a CurseForge mod from Browse to a Fabric instance; both are there when it starts", async (world) => {
  await signIn(world);
  await world.click(".nav-item", "Home");
  expect(await createInstance(world, "Fabric")).toMatch(/^Fabric 26.3/);

  // Modrinth answers straight to the page.
  await world.click(".nav-item", "Browse");
  await addFromResults(world, "World Sodium");

  // CurseForge needs the user's key first.
  await world.click(".segmented button", "CurseForge");
  await fill(world, "input[placeholder='Paste API key']", "journey-key");
  await world.click(".key-form button", "Save key");
  await addFromResults(world, "World Items");

  // The next start fetches both into the instance's mods folder; the file name keeps its blank.
  await playToTheEnd(world);
  expect(await instanceFiles(world, "mods")).toEqual(["World Items 26.3.jar", "world-sodium-1.0.0.jar"]);
});

/** Presses "Add" on the result row of `title` and waits until the row reads "Added". */
async function addFromResults(world: World, title: string): Promise<void> {
  const row = await world.element(".result-list .list-row", title);
  await row.findElement({ css: "button" }).click();
  await shownWhen(world, ".result-list .list-row", (text) => text.includes("Added"), { containing: title });
}
