import { Copy, Minus, Square, X } from "lucide-react";
import { useEffect, useState } from "react";
import { currentWindow, DRAG_REGION_ATTRIBUTE, withWindow, type Unlisten } from "../bridge/shell";
import { BrandMark } from "./BrandMark";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
// A press before the page's script has run is kept and made again once it has (index.html, main.tsx).
// Only buttons that mean the same whatever the stored records hold carry it.
const earlyPress = { "data-early-press": "" };

/** Whether the window is maximised, asked once and again after every resize of the window. */
function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const handle = currentWindow();
    if (!handle) return;
    let removed = false;
    let unlisten: Unlisten | null = null;
    const refresh = () => {
      Promise.resolve()
        .then(() => handle.isMaximized())
        .then((value) => {
          if (!removed) setMaximized(value);
        })
        .catch(() => {});
    };
    refresh();
    Promise.resolve()
      .then(() => handle.onResized(refresh))
      .then((stop) => {
        if (removed) stop();
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      removed = true;
      unlisten?.();
    };
  }, []);
  return maximized;
}

export function TitleBar() {
  const maximized = useMaximized();
  return (
    <header className="titlebar" {...dragRegion}>
      <div className="titlebar-brand" {...dragRegion}>
        <BrandMark size={13} />
        <span {...dragRegion}>Korvanta</span>
      </div>
      <div className="titlebar-controls">
        <button
          type="button"
          aria-label="Minimize"
          {...earlyPress}
          onClick={() => withWindow((w) => w.minimize())}
        >
          <Minus size={15} strokeWidth={1.25} />
        </button>
        <button
          type="button"
          aria-label={maximized ? "Restore" : "Maximize"}
          {...earlyPress}
          onClick={() => withWindow((w) => w.toggleMaximize())}
        >
          {maximized ? <Copy size={12} strokeWidth={1.25} /> : <Square size={12} strokeWidth={1.25} />}
        </button>
        <button
          type="button"
          aria-label="Close"
          className="close"
          {...earlyPress}
          onClick={() => withWindow((w) => w.close())}
        >
          <X size={16} strokeWidth={1.25} />
        </button>
      </div>
    </header>
  );
}
