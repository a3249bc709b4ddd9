// A double-click is two presses. When the first one replaces the control under the pointer (Start
// becomes Stop, Play becomes Cancel, Delete asks to be pressed again, a dialog's overlay covers the
// button that opened it), the second press was meant for the control that is gone: it must not act
// on the one that took its place.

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

/** The events of a press; a repeated press that went astray is stopped in each of them. */
const PRESS_EVENTS = ["mousedown", "mouseup", "click", "dblclick"] as const;

/**
 * From now on, a press that repeats an earlier one (the second of a double-click: `detail` above 1)
 * reaches the page only when it lands on the same button, reading the same, as the first press of
 * its sequence did. Answers the function that ends this.
 */
export function ignoreRepeatsOnReplacedControls(target: Window = window): () => void {
  let sequenceStart = NOTHING;
  const onPress = (event: MouseEvent) => {
    if (event.detail <= 1) {
      if (event.type === "mousedown") sequenceStart = pressTarget(event.target);
      return;
    }
    const now = pressTarget(event.target);
    if (now.button === sequenceStart.button && now.label === sequenceStart.label) return;
    event.preventDefault();
    event.stopPropagation();
  };
  // Capturing on the window runs before the page's own handlers, wherever they listen.
  for (const type of PRESS_EVENTS) target.addEventListener(type, onPress, true);
  return () => {
    for (const type of PRESS_EVENTS) target.removeEventListener(type, onPress, true);
  };
}
