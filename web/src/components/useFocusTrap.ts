// Keyboard focus for what sits above the page while it is shown: a modal dialog, an open menu.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { isComposing } from "./composition";
import { focusTargets, placeOf, returnFocusTo } from "./focusInPlace";
import { tabbable } from "./tabbable";


/** A box's first text field, where typing can begin. */
const firstField = (box: HTMLElement) => focusTargets(box).find((control) => control.matches("input, textarea")) ?? null;

export type FocusMove = "next" | "previous" | "first" | "last";

/** Moves the focus among the controls of `box`, round from the last to the first and back. */
export function moveFocus(box: HTMLElement, move: FocusMove): void {
  const controls = tabbable(box);
  if (controls.length === 0) return;
  const at = controls.indexOf(document.activeElement as HTMLElement);
  const last = controls.length - 1;
  const index = {
    first: 0,
    last,
    next: at === last ? 0 : at + 1,
    previous: at <= 0 ? last : at - 1,
  }[move];
  controls[index].focus();
}

interface FocusTrapOptions {
  /**
   * Where the focus starts when it is not inside yet (a field that focuses itself keeps it): by
   * default the first text field, else the first control.
   */
  initial?(box: HTMLElement): HTMLElement | null;
  /** Where the focus goes back to; the element that had it when the box was first drawn otherwise. */
  returnTo?: RefObject<HTMLElement | null>;
}

/**
 * Holds the keyboard in `box` while it is shown: Tab and Shift+Tab go round its own controls,
 * Escape calls `onEscape`, and when the box goes the focus returns to the control it came from.
 */
export function useFocusTrap(box: RefObject<HTMLElement | null>, onEscape: () => void, options: FocusTrapOptions = {}): void {
  // Read while drawing: by the time effects run, a field of the box may have taken the focus.
  const [opener] = useState(() => document.activeElement);
  // Noted while the opener is surely in the page: a change made while the box is open may take it out.
  const [openerPlace] = useState(() => opener && placeOf(opener));
  const latest = useRef({ onEscape, options });
  useLayoutEffect(() => {
    latest.current = { onEscape, options };
  });

  useLayoutEffect(() => {
    const root = box.current;
    if (!root) return;
    if (!root.contains(document.activeElement)) {
      const initial = latest.current.options.initial ?? firstField;
      (initial(root) ?? focusTargets(root)[0])?.focus();
    }
    const onKey = (event: KeyboardEvent) => {
      if (isComposing(event)) return;
      if (event.key === "Escape") {
        latest.current.onEscape();
      } else if (event.key === "Tab") {
        event.preventDefault();
        moveFocus(root, event.shiftKey ? "previous" : "next");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      // Runs before the box leaves the page: only focus still inside it (or lost) is handed back.
      const active = document.activeElement;
      const returnTo = latest.current.options.returnTo?.current;
      const back = returnTo ?? opener;
      const focusHere = !active || active === document.body || root.contains(active);
      if (focusHere && back instanceof HTMLElement) returnFocusTo(back, returnTo ? placeOf(returnTo) : openerPlace ?? [], active);
    };
  }, [box, opener, openerPlace]);
}
