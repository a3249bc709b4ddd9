// A sign-in whose page died while it showed the code: the page loaded afresh shows that code and
// then the player once the host has signed in; a sign-out made by another copy of the program on
// the same data folder reaches the page that is open.
if (load === 0) {
  localStorage.setItem("fresh-page-code", await signIn());
  // The host is still polling when the page dies: the services hold their answers.
  await ask("pause the services");
  return killed();
}

const code = localStorage.getItem("fresh-page-code");
const resumed = await expectShown(`the sign-in dialog with its code ${code}`, () => shown(".user-code") === code);
await ask("resume the services");
if (resumed) return verdict(resumed);
const signedIn = await expectShown("the player signed in", () => shown(".account-name") === "Notch" && !document.querySelector(".user-code"));
if (signedIn) return verdict(signedIn);
await ask("remove the account file");
const signedOut = await expectShown("the account gone once another copy signed out", () => shown(".account-name") === "Sign in");
return verdict(signedOut ?? "ok");
