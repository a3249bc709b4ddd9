import type { KeyboardEvent as ReactKeyboardEvent } from "react";

/**
 * Whether a key press belongs to an input method's composition: Enter that confirms a candidate,
 * Escape that drops one. Such keys are the input method's, never the page's. Some engines report
 * them only by the key code 229.
 */
export function isComposing(event: KeyboardEvent | ReactKeyboardEvent): boolean {
  const key = "nativeEvent" in event ? event.nativeEvent : event;
  return key.isComposing || key.keyCode === 229;
}
