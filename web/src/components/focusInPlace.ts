// When the control that has the keyboard focus goes away (removed, or disabled), the browser drops
// the focus on the page's body: the focus ring is gone and the next Tab starts over. Here the focus
// goes instead to the control that took its place: the first one now at the spot where it was, else
// the nearest one before it, looking in ever wider boxes around the spot. A control that stops,
// kills, deletes or removes something is never given the focus this way: the user did not choose it.
import { handOverPresses } from "./presses";
import { tabbable } from "./tabbable";

/** A spot in the page: inside `box`, right after `after` (one of its children), or at its start. */
interface Spot {
  box: Element;
  after: Node | null;
}

function follows(spot: Spot, control: Element): boolean {
  if (spot.after?.isConnected) {
    return !spot.after.contains(control) && (spot.after.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  }
  return spot.box.contains(control) || (spot.box.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

/** The controls of `box` that the page may move the focus to. */
export const focusTargets = (box: HTMLElement) => tabbable(box).filter((control) => !control.matches("[data-destructive]"));

/** The control nearest to `spot`, in the innermost box around it that has any. */
function controlAt(spot: Spot, root: Element): HTMLElement | null {
  for (let box: Element | null = spot.box; box && root.contains(box); box = box.parentElement) {
    const controls = focusTargets(box as HTMLElement);
    if (controls.length > 0) return controls.find((control) => follows(spot, control)) ?? controls[controls.length - 1];
  }
  return null;
}

/** Where `gone` was, read from the removals that took it (or a box around it) out of the page. */
function spotOf(gone: Node, records: MutationRecord[]): Spot | null {
  for (let node = gone; ; ) {
    const removal = records.find((record) => [...record.removedNodes].some((removed) => removed.contains(node)));
    if (!removal) return null;
    if (removal.target.isConnected) return { box: removal.target as Element, after: removal.previousSibling };
    node = removal.target;
  }
}

/** The control in the place of `lost`: disabled there, or taken out by `records`. */
function controlInPlaceOf(lost: HTMLElement, records: MutationRecord[], root: Element): HTMLElement | null {
  const spot = lost.isConnected ? { box: lost.parentElement!, after: lost } : spotOf(lost, records);
  return spot && controlAt(spot, root);
}

/**
 * From now on, the focus that a control of `root` loses by going away goes to the control in its
 * place. Answers the function that ends this.
 */
export function keepFocusInPlace(root: HTMLElement): () => void {
  let focused: HTMLElement | null = null;
  const onFocusIn = (event: FocusEvent) => {
    focused = event.target instanceof HTMLElement ? event.target : null;
  };
  // The focus leaves for nowhere also when the user clicks text that takes none: the control that
  // had it stays in the page, enabled, and is no longer the user's place when it goes later. (One
  // that is going is taken out or disabled by the time the change it is part of has run.)
  const onFocusOut = (event: FocusEvent) => {
    const left = event.target;
    if (event.relatedTarget || !(left instanceof HTMLElement)) return;
    queueMicrotask(() => {
      if (focused === left && left.isConnected && !left.matches(":disabled") && document.activeElement === document.body) focused = null;
    });
  };
  const observer = new MutationObserver((records) => {
    const lost = focused;
    if (!lost || (lost.isConnected && !lost.matches(":disabled"))) return;
    focused = null;
    const active = document.activeElement;
    // Someone else has placed the focus already.
    if (active && active !== document.body && active !== lost) return;
    const successor = controlInPlaceOf(lost, records, root);
    if (!successor) return;
    handOverPresses(lost, successor);
    successor.focus();
  });
  document.addEventListener("focusin", onFocusIn);
  document.addEventListener("focusout", onFocusOut);
  observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
  return () => {
    observer.disconnect();
    document.removeEventListener("focusin", onFocusIn);
    document.removeEventListener("focusout", onFocusOut);
  };
}

/** Where a control stands, noted from its own box out, so that its place can be found once it is gone. */
export type Place = Spot[];

export function placeOf(control: Element): Place {
  const place: Place = [];
  for (let node = control; node.parentElement; node = node.parentElement) place.push({ box: node.parentElement, after: node.previousSibling });
  return place;
}

/**
 * Gives the focus back to `control`, noted at `place`, from `pressed` (the control that had it); one
 * that has left the page meanwhile (a dialog's opener that a change made while the dialog was open
 * took away) hands it to the control now in its place, or the nearest before it. A press repeating
 * the one `pressed` took does not act where the focus lands.
 */
export function returnFocusTo(control: HTMLElement, place: Place, pressed: Element | null): void {
  const spot = place.find((spot) => spot.box.isConnected);
  const target = control.isConnected ? control : spot && controlAt(spot, document.body);
  if (!target) return;
  if (pressed) handOverPresses(pressed, target);
  target.focus();
}
