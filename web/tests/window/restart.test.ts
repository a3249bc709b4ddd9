import { expect } from "vitest";
import { journey } from "./world";
import { PLAYER, shownWhen, signIn } from "./steps";

journey("close and start again keeps instances, servers, settings and the account", async (world) => {
  // Signed in: the refresh token in the keyring, the account in the data folder.
  await signIn(world);

  // A Vanilla instance, from the sidebar's New instance button.
  await world.click(".sidebar-heading button[aria-label='New instance']");
  const instanceDialog = "form[aria-labelledby=new-instance-title]";
  await world.click(`${instanceDialog} .segmented button`, "Vanilla");
  await world.type(`${instanceDialog} input`, "Survival");
  await world.click(`${instanceDialog} button[type=submit]`, "Create instance");
  await expect.poll(() => world.texts(".instance-item-name")).toEqual(["Fabric 26.3", "Survival"]);

  // A Paper server with the EULA accepted.
  await world.click(".nav-item", "Servers");
  await world.click("button", "New server");
  const serverDialog = "form[aria-labelledby=new-server-title]";
  await world.type(`${serverDialog} input[maxlength]`, "Friends");
  await world.click(`${serverDialog} .checkbox input`);
  await world.click(`${serverDialog} button[type=submit]`, "Create Paper server");
  await expect.poll(() => world.texts(".server-item-name")).toEqual(["Friends"]);

  // Two settings, saved as they change.
  await world.click(".nav-item", "Settings");
  // Each is seen on screen before the window closes, as a user sees what they typed.
  await world.type("input[aria-label='JVM arguments']", "-XX:+UseZGC");
  await expect.poll(() => world.value("input[aria-label='JVM arguments']")).toBe("-XX:+UseZGC");
  const closeOnStart = "button[role=switch][aria-label='Close on game start']";
  await world.click(closeOnStart);
  await expect.poll(async () => (await world.element(closeOnStart)).getAttribute("aria-checked")).toBe("true");

  await world.closeWindow();
  await world.start();

  // The account is read back from the host as the page opens.
  await shownWhen(world, ".account-name", (name) => name === PLAYER);

  expect(await world.texts(".instance-item-name")).toEqual(["Fabric 26.3", "Survival"]);
  expect(await world.texts(".instance-item-meta")).toEqual(["Fabric 26.3", "Vanilla 26.3"]);
  await world.click(".nav-item", "Servers");
  expect(await world.texts(".server-item-name")).toEqual(["Friends"]);
  expect(await world.text(".server-item-meta")).toContain("Paper");
  await world.click(".nav-item", "Settings");
  expect(await world.value("input[aria-label='JVM arguments']")).toBe("-XX:+UseZGC");
  expect(await world.text(".account-row")).toContain(PLAYER);
  expect(await (await world.element(closeOnStart)).getAttribute("aria-checked")).toBe("true");
});
