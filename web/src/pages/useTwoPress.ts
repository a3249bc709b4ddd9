import { useState } from "react";

/** A destructive button: the first press arms it, the second acts, losing the focus disarms it. */
export function useTwoPress(action: () => void) {
  const [armed, setArmed] = useState(false);
  return {
    armed,
    buttonProps: {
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
