import { useState } from "react";

/**
 * A destructive button: the first press arms it, the second acts, losing the focus disarms it. A
 * repeat of the arming press (a double-click, Enter twice at once) is not taken for the second.
 */
export function useTwoPress(action: () => void) {
  const [armed, setArmed] = useState(false);
  return {
    armed,
    buttonProps: {
      meaning: armed ? "confirm" : "arm",
      destructive: true,
      onClick: () => {
        if (armed) {
          setArmed(false);
          action();
        } else {
          setArmed(true);
        }
      },
      onBlur: () => setArmed(false),
    },
  };
}
