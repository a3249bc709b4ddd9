import "@fontsource-variable/inter";
import "./styles/index.css";
import { flushSync } from "react-dom";
import { createRoot, hydrateRoot } from "react-dom/client";
import { page } from "./page";

declare global {
  interface Window {
    /** Settles once the built first screen has been shown and painted (index.html). */
    __KORVANTA_FIRST_SCREEN__?: Promise<void>;
    /** Stops keeping early presses (index.html) and answers the buttons pressed until now. */
    __KORVANTA_EARLY_PRESSES__?: () => HTMLElement[];
  }
}

// React takes the built first screen over only once it has been painted: its work would otherwise
// hold the first paint up. At once then, not in a later task: the stored records replace the defaults
// in one frame. A page built without the first screen (the test harness, the dev server) renders it.
await window.__KORVANTA_FIRST_SCREEN__;
const root = document.getElementById("root")!;
if (root.firstElementChild) flushSync(() => hydrateRoot(root, page));
else flushSync(() => createRoot(root).render(page));

const earlyPresses = window.__KORVANTA_EARLY_PRESSES__?.() ?? [];
delete window.__KORVANTA_EARLY_PRESSES__;
// What drives the page (its tests among them) waits for this before it presses anything.
root.dataset.ready = "";
for (const button of earlyPresses) if (button.isConnected) button.click();
