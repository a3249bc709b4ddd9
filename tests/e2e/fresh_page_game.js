// A launch whose page dies while it prepares: the page loaded afresh shows it preparing, with its
// step and Cancel, and Cancel ends it.
if (load === 0) {
  await signIn();
  await until("the player signed in", () => shown(".account-name") === "Notch");
  open("Home");
  // The launch waits on the services: it is still preparing when the page dies.
  await ask("pause the services");
  await until("Play", () => shown(".play-label").toLowerCase() === "play");
  document.querySelector(".play-button").click();
  localStorage.setItem("fresh-page-step", await until("a step of the launch", () => shown(".play-label").toLowerCase() === "cancel" && shown(".play-sub")));
  return killed();
}
const step = localStorage.getItem("fresh-page-step");
const preparing = await expectShown(`the launch preparing at "${step}" with Cancel`,
  () => shown(".play-label").toLowerCase() === "cancel" && shown(".play-sub") === step && shown(".status-text").includes(step));
if (preparing) {
  await ask("resume the services");
  return verdict(preparing);
}
document.querySelector(".play-button").click();
const cancelled = await expectShown("Play again after Cancel", () => shown(".play-label").toLowerCase() === "play");
await ask("resume the services");
return verdict(cancelled ?? "ok");
