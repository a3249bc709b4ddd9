// Steps the page benchmarks share, run in the page (as part of an async function body) of a fresh
// launcher or of the built page in chromium with the fake bridge. The runner puts this text before
// the benchmark's own.

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
async function until(what, test, limitMs = 15000) {
  const end = performance.now() + limitMs;
  while (!test()) {
    if (performance.now() > end) throw new Error(`${what}: not within ${limitMs} ms`);
    await nextFrame();
  }
}
async function press(selector, text, matches = (el) => el.textContent.trim() === text) {
  let found = null;
  await until(`"${text}" to press`, () => (found = [...document.querySelectorAll(selector)].find(matches)));
  found.click();
}
// A tab's text may end in a count ("Content3").
const pressTab = (label) => press(".tab", label, (el) => el.textContent.startsWith(label));
const stored = () => JSON.parse(localStorage.getItem("korvanta") ?? "{}").state ?? {};

// A new user's first steps: the page's first instance and one server, made through the page itself.
async function setUpRecords() {
  await until("the page to render", () => document.querySelector("#root[data-ready] .shell"));
  if (!document.querySelector(".instance-item")) {
    await press(".nav-item", "Home");
    await press("button", "Create instance");
    await press(".dialog button[type=submit]", "Create instance");
  }
  if (!stored().servers?.length) {
    await press(".nav-item", "Servers");
    await press("button", "Create server");
    await until("the EULA box", () => document.querySelector(".dialog input[type=checkbox]"));
    document.querySelector(".dialog input[type=checkbox]").click();
    await press(".dialog button[type=submit]", "Create Paper server");
  }
  await until("the records to be stored", () => stored().instances?.length && stored().servers?.length);
}
