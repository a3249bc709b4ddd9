// A double-click is two presses. When the first one replaces the control under the pointer (Start
// becomes Stop, Play becomes Cancel, Delete asks to be pressed again, a dialog's overlay covers the
// button that opened it), the second press was meant for the control that is gone: it must not act
// on the one that took its place. Keys are pressed twice too: Enter pressed again at once, or held
// down so that it repeats, and Space held down; the repeat was meant for the control first pressed.

/** What a press lands on: the button under it, as it reads at that moment. */
interface PressTarget {
  button: Element | null;
  label: string;
}

const NOTHING: PressTarget = { button: null, label: "" };

function pressTarget(target: EventTarget | null): PressTarget {
  const button = target instanceof Element ? target.closest("button") : null;
  if (!button) return NOTHING;
  return { button, label: `${button.getAttribute("aria-label") ?? ""}\n${button.textContent ?? ""}` };
}

const samePress = (a: PressTarget, b: PressTarget) => a.button === b.button && a.label === b.label;

/** The events of a press; a repeated press that went astray is stopped in each of them. */
const PRESS_EVENTS = ["mousedown", "mouseup", "click", "dblclick"] as const;
const KEY_EVENTS = ["keydown", "keyup"] as const;

/** The keys that press a button: Enter acts as its key goes down, Space as its key comes up. */
const PRESS_KEYS = new Set(["Enter", " "]);

/** How soon a key press after the one before still repeats it: the usual double-click time. */
const DOUBLE_PRESS_MS = 500;

/** Set while the page itself moves the focus in place of a control that went, within a press. */
let replacingFocus = false;

/**
 * Gives the focus to `control` in place of the control the user pressed. Unlike a move the user
 * makes (a key, a click, an assistive tool), this keeps the press going: a key press that repeats
 * it does not act on `control`.
 */
export function focusInPlaceOfPressed(control: HTMLElement): void {
  replacingFocus = true;
  try {
    control.focus();
  } finally {
    replacingFocus = false;
  }
}

function stop(event: Event) {
  event.preventDefault();
  event.stopPropagation();
}

/**
 * From now on, a press that repeats an earlier one reaches the page only when it lands on the same
 * button, reading the same, as the first press of its sequence did. A click repeats when it is the
 * second of a double-click (`detail` above 1); a key press when it is the key held down, or Enter or
 * Space again within the double-click time with no other key, click or move of the focus by the user
 * between. Answers the function
 * that ends this.
 */
export function ignoreRepeatsOnReplacedControls(target: Window = window): () => void {
  let sequenceStart = NOTHING;
  let keySequence: { start: PressTarget; lastPress: number } | null = null;
  const onPress = (event: MouseEvent) => {
    if (event.detail <= 1) {
      if (event.type === "mousedown") {
        sequenceStart = pressTarget(event.target);
        keySequence = null;
      }
      return;
    }
    if (!samePress(pressTarget(event.target), sequenceStart)) stop(event);
  };
  const onKey = (event: KeyboardEvent) => {
    if (!PRESS_KEYS.has(event.key)) {
      if (event.type === "keydown") keySequence = null;
      return;
    }
    if (event.type === "keydown") {
      const repeats = keySequence && (event.repeat || event.timeStamp - keySequence.lastPress <= DOUBLE_PRESS_MS);
      if (!repeats) {
        keySequence = { start: pressTarget(event.target), lastPress: event.timeStamp };
        return;
      }
      keySequence!.lastPress = event.timeStamp;
    }
    if (keySequence && !samePress(pressTarget(event.target), keySequence.start)) stop(event);
  };
  const onFocusIn = () => {
    if (!replacingFocus) keySequence = null;
  };
  // Capturing on the window runs before the page's own handlers, wherever they listen.
  for (const type of PRESS_EVENTS) target.addEventListener(type, onPress, true);
  for (const type of KEY_EVENTS) target.addEventListener(type, onKey, true);
  target.addEventListener("focusin", onFocusIn, true);
  return () => {
    for (const type of PRESS_EVENTS) target.removeEventListener(type, onPress, true);
    for (const type of KEY_EVENTS) target.removeEventListener(type, onKey, true);
    target.removeEventListener("focusin", onFocusIn, true);
  };
}
