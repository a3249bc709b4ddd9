// The body of the first screen (sidebar and main pane) as this build drew it from the stored record,
// kept beside the record so that the next start shows it before its script has run (index.html). It
// is tagged with the build's script and the record's text, and shown only when both still match.
import { loadedRecordText } from "./store/appStore";

interface StoredScreen {
  key: string;
  /** The build's script; empty for a page built without the first screen. */
  build: string;
  built: Element | null;
  tagOf(text: string): string;
}

declare global {
  interface Window {
    /** What index.html's start script read and drew of the stored screen. */
    __KORVANTA_STORED_SCREEN__?: StoredScreen;
  }
}

const BODY = ":scope > .shell > .body";
/** A larger body (a great many instances) is not kept: storage is the record's first. */
const MAX_KEPT_CHARS = 64 * 1024;

/** Puts the built body back where the kept one stands in for it: React hydrates the markup it built. */
export function restoreBuiltScreen(root: HTMLElement): void {
  const built = window.__KORVANTA_STORED_SCREEN__?.built;
  if (built) root.querySelector(BODY)?.replaceWith(built);
}

/**
 * Keeps the body drawn now, once React has drawn the stored record, unless the one shown was already
 * kept for this record. The markup is taken at once (later it may show more than the record) and
 * written when the page is idle.
 */
export function keepStoredScreen(root: HTMLElement): void {
  const screen = window.__KORVANTA_STORED_SCREEN__;
  const record = loadedRecordText();
  if (!screen?.build || screen.built || record === null) return;
  const html = root.querySelector(BODY)?.outerHTML;
  if (!html || html.length > MAX_KEPT_CHARS) return;
  const kept = JSON.stringify({ build: screen.build, record: screen.tagOf(record), html });
  whenIdle(() => {
    try {
      localStorage.setItem(screen.key, kept);
    } catch {
      // Full or refused storage: the next start waits for the script instead.
      try {
        localStorage.removeItem(screen.key);
      } catch {
        // Nothing to free.
      }
    }
  });
}

function whenIdle(task: () => void): void {
  if ("requestIdleCallback" in window) requestIdleCallback(task, { timeout: 2000 });
  else setTimeout(task, 500);
}
