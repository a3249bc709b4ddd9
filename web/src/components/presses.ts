// A double-click is two presses, a key held down repeats, and Enter pressed twice at once is often
// one intent. Each button judges its own presses: a repeat acts only on the button that took the
// first press of its sequence, and only while that button still does what it did then (Start that
// turned into Stop, Play into Cancel, Delete armed to confirm: the repeat was meant for the first).
// What a button does is named by the button itself, never read from its label, which may change
// while a key is down (a progress count).
import { useRef, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";

/** How long after the first press of a sequence a press still repeats it: the usual double-click time. */
const DOUBLE_PRESS_MS = 500;

/** What pressed: the pointer, or a key by its name. A press repeats only its own kind: Enter then Space are two. */
type PressedBy = "pointer" | "Enter" | " ";

export interface PressSequence {
  by: PressedBy;
  /** When its first press came, and what the button did then. */
  first: number;
  /** Null when the sequence began on another control, which went, and the page gave this one the focus. */
  meaning: string | null;
  /** When its latest press came: a key's own repeats carry the sequence on while the key is down. */
  last: number;
}

export interface Press {
  by: PressedBy;
  at: number;
  /** The platform's own repeat: the second click of a double-click, a key held down. */
  repeat: boolean;
  /** What the button does as the press lands. */
  meaning: string;
}

/** Whether `press` acts, and the sequence it leaves on the button. */
export function judgePress(sequence: PressSequence | null, press: Press): { acts: boolean; sequence: PressSequence | null } {
  // The pointer's own repeats are all that the platform counts as a double-click; a key is pressed
  // again at once also by a user who means a single press.
  const since = press.repeat ? sequence?.last : press.by !== "pointer" ? sequence?.first : undefined;
  if (sequence === null || since === undefined || sequence.by !== press.by || press.at - since > DOUBLE_PRESS_MS) {
    // A repeat of a press this button never took was meant for another.
    if (press.repeat) return { acts: false, sequence };
    return { acts: true, sequence: { by: press.by, first: press.at, meaning: press.meaning, last: press.at } };
  }
  return { acts: sequence.meaning === press.meaning, sequence: { ...sequence, last: press.at } };
}

/** Each button's sequence, held by the button itself, so that the page's own focus move can pass it on. */
const sequences = new WeakMap<Element, PressSequence>();

/**
 * The page gives the focus to `successor` in place of `gone`: a press that repeats one `gone` took
 * lands on a control the user never chose, and does nothing.
 */
export function handOverPresses(gone: Element, successor: Element): void {
  const sequence = sequences.get(gone);
  if (sequence) sequences.set(successor, { ...sequence, meaning: null });
}

/**
 * Enter sent `field`'s form, which may close with it: the control the page then gives the focus to
 * takes the press sequence on, as it would from a button.
 */
export function noteFieldPress(field: Element): void {
  const at = performance.now();
  sequences.set(field, { by: "Enter", first: at, meaning: null, last: at });
}

/**
 * The press handlers of one button that does `meaning` now. Enter acts as its key goes down and
 * Space as its key comes up, each judged as the key went down; a click from the pointer is judged
 * as it comes. A click with no key or pointer behind it (an assistive tool) always acts. A sequence
 * ends when the button loses the focus: a press on another control came between.
 */
export function usePressJudge(meaning: string) {
  // Whether Space went down on this button, whether that press acts, and what the button did then.
  // The button clicks itself when Space comes up: an engine may forget a press whose button redraws
  // meanwhile (a progress count in its label), and the press must still act; but not once the button
  // does something else (Stop turned into Start as the server stopped by itself).
  const space = useRef<{ acts: boolean; meaning: string } | null>(null);
  const judge = (event: { currentTarget: Element }, by: PressedBy, repeat: boolean) => {
    const button = event.currentTarget;
    const verdict = judgePress(sequences.get(button) ?? null, { by, at: performance.now(), repeat, meaning });
    if (verdict.sequence) sequences.set(button, verdict.sequence);
    return verdict.acts;
  };
  return {
    clickActs: (event: MouseEvent) => event.detail === 0 || judge(event, "pointer", event.detail > 1),
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key === "Enter") {
        if (!judge(event, "Enter", event.repeat)) event.preventDefault();
      } else if (event.key === " ") {
        event.preventDefault();
        const acts = judge(event, " ", event.repeat);
        if (!event.repeat) space.current = { acts, meaning };
      }
    },
    onKeyUp: (event: KeyboardEvent<HTMLButtonElement>) => {
      if (event.key !== " ") return;
      event.preventDefault();
      const press = space.current;
      space.current = null;
      if (press?.acts && press.meaning === meaning) event.currentTarget.click();
    },
    onBlur: (event: FocusEvent) => {
      sequences.delete(event.currentTarget);
      space.current = null;
    },
  };
}
