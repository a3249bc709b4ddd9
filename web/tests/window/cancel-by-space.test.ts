import { journey, poll } from "./world";
import { createInstance, fill, focusOn, key, recordShown, shownWhen, signIn } from "./steps";

journey("Space on Cancel cancels a first launch whose progress changes while the key is down", async (world) => {
  await signIn(world);
  // Left alone, the stand-in game would run for a minute.
  await world.click(".nav-item", "Settings");
  await fill(world, "input[aria-label='JVM arguments']", "-Dstandin.sleepMs=60000");
  await world.click(".nav-item", "Home");
  await createInstance(world, "Vanilla");

  await focusOn(world, ".play-button");
  await key("Return");
  const progress = await shownWhen(world, ".play-sub", (sub) => sub !== "" && !sub.startsWith("Vanilla"));
  const shown = await recordShown(world, ".play-sub");
  await key("space", "keydown");
  try {
    await poll("the progress to move on while Space is down", async () => ((await shown()).some((sub) => sub !== progress) ? true : undefined), 30_000);
  } finally {
    await key("space", "keyup");
  }
  // Ended well before the game's minute: the press cancelled it.
  await shownWhen(world, ".play-label", (label) => label === "PLAY", { ms: 20_000 });
});
