import { expect } from "vitest";
import { journey } from "./world";
import { PLAYER, signIn, shownWhen, USER_CODE } from "./steps";

journey("signs in with a device code, shows the account in the sidebar and Settings, and signs out", async (world) => {
  // The sidebar invites to sign in; the dialog shows the code while the fake waits a few polls.
  expect(await world.text(".account-name")).toBe("Sign in");
  expect(await signIn(world)).toBe(USER_CODE);
  expect(await world.opened()).toEqual(["https://microsoft.com/devicelogin"]);

  // Signed in: the sidebar and Settings name the player, and Home offers to play.
  expect(await world.text(".account-meta")).toBe("Microsoft account");
  expect(await world.text(".account-row")).toContain(PLAYER);
  await world.click(".nav-item", "Home");
  expect(await world.text(".play-label")).toBe("PLAY");

  // Signing out from Settings puts the invitation back.
  await world.click(".account");
  await world.click(".account-row button", "Sign out");
  await shownWhen(world, ".account-name", (name) => name === "Sign in");
  await world.element("button", "Sign in with Microsoft");
});
