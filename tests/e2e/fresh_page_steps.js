// Steps the fresh-page scripts share (fresh_page_window.sh puts them in front of each script, which
// runs as the body of an async function at each load of the page). `load` counts the loads of the
// page: each script does one part per load and asks for its web process to be killed between them.
const bounded = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, found, ms = 60000) => {
  for (let waited = 0; waited < ms; waited += 50) {
    const value = found();
    if (value) return value;
    await bounded(50);
  }
  throw new Error(`the page never showed ${what}`);
};
const ask = (text) => window.webkit.messageHandlers.korvantaSmoke.postMessage(JSON.stringify({ ask: text }));
const shown = (css) => document.querySelector(css)?.innerText.trim() ?? "";
const button = (label) =>
  [...document.querySelectorAll("button")].find((candidate) => candidate.innerText.trim().toLowerCase() === label.toLowerCase());
const press = async (label) => (await until(`a button "${label}" to press`, () => button(label)?.disabled === false && button(label))).click();
const open = (page) => [...document.querySelectorAll(".nav-item")].find((item) => item.innerText.trim() === page).click();
const type = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
// Ends this load: the page's web process is killed once the script has returned, and the script
// goes on at the next load.
const killed = () => {
  window.webkit.messageHandlers.korvantaSmoke.postMessage(JSON.stringify({ say: "kill the web process" }));
  return null;
};
// Ends the script with what it saw: "ok", or the first thing that was not as a page that never died shows it.
const verdict = (text) => `verdict ${text}`;
const expectShown = async (what, found, ms = 20000) => {
  try {
    await until(what, found, ms);
    return null;
  } catch {
    return `after the web process died, the page did not show ${what}`;
  }
};
const signIn = async () => {
  open("Settings");
  await press("Sign in with Microsoft");
  type(await until("the client ID field", () => document.querySelector("input[aria-label='Application (client) ID']")), "fresh-page-client");
  await press("Continue");
  return until("the sign-in code", () => shown(".user-code"));
};

await until("the page ready", () => "ready" in document.getElementById("root").dataset);
const load = Number(localStorage.getItem("fresh-page-load") ?? 0);
localStorage.setItem("fresh-page-load", String(load + 1));
