// The first screen is laid out once the page font is ready. While a web font is still loading, the
// browser looks every text style's fallback families up among the system's fonts, and that costs
// far more than waiting for the font itself. A font that is slow to come is not waited for.
const PAGE_FONT = '13px "Inter Variable"';
const LONGEST_WAIT_MS = 300;

// The font's declarations live in the style sheet, which may still be on its way when the script runs.
function styleSheetLoaded(): Promise<void> {
  const link = document.querySelector<HTMLLinkElement>('link[rel="stylesheet"]');
  if (!link || link.sheet) return Promise.resolve();
  return new Promise((done) => {
    link.addEventListener("load", () => done(), { once: true });
    link.addEventListener("error", () => done(), { once: true });
  });
}

function loadPageFont(): Promise<void> {
  const loaded = styleSheetLoaded()
    .then(() => document.fonts?.load(PAGE_FONT))
    .then(
      () => undefined,
      () => undefined,
    );
  const waited = new Promise<void>((done) => setTimeout(done, LONGEST_WAIT_MS));
  return Promise.race([loaded, waited]);
}

// Started as soon as this module is evaluated, which the entry module does first, so that the font
// arrives while the rest of the script is still being evaluated.
export const pageFontReady = loadPageFont();
