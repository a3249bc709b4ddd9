import "@fontsource-variable/inter";
import "./styles/index.css";
import { flushSync } from "react-dom";
import { createRoot, hydrateRoot } from "react-dom/client";
import { page } from "./page";
import { keepStoredScreen, restoreBuiltScreen } from "./storedScreen";

declare global {
  interface Window {
    /** Stops keeping early presses (index.html) and answers the buttons pressed until now. */
    __KORVANTA_EARLY_PRESSES__?: () => HTMLElement[];
  }
}

// This script runs once the built first screen has been painted (index.html starts it). React takes
// that screen over at once, not in a later task, so the stored records replace the defaults in one
// frame. A page built without the first screen (the test harness, the dev server) renders it.
performance.mark("page modules evaluated");
const root = document.getElementById("root")!;
// A kept stored screen may stand in for the built one (index.html): swapped back in this same task,
// React hydrates the built screen and draws the stored records before the next frame.
restoreBuiltScreen(root);
if (root.firstElementChild) flushSync(() => hydrateRoot(root, page));
else flushSync(() => createRoot(root).render(page));

performance.mark("page hydrated");
// The stored records are drawn now (the stores read them as the script was evaluated): what waited
// for them shows in the same frame (index.html).
if (document.documentElement.dataset.records) {
  delete document.documentElement.dataset.records;
  requestAnimationFrame(() => performance.mark("stored screen painted"));
  keepStoredScreen(root);
}
const earlyPresses = window.__KORVANTA_EARLY_PRESSES__?.() ?? [];
delete window.__KORVANTA_EARLY_PRESSES__;
// What drives the page (its tests among them) waits for this before it presses anything.
root.dataset.ready = "";
for (const button of earlyPresses) if (button.isConnected) button.click();
