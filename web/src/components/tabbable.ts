const CONTROLS = "button, input, select, textarea, a[href], [tabindex]";

/** The controls in `box` that Tab reaches, in document order: enabled, shown, not taken out of the order. */
export function tabbable(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(CONTROLS)].filter(
    (control) => control.tabIndex >= 0 && !control.matches(":disabled") && control.getClientRects().length > 0,
  );
}
