import { useEffect, useRef, type PointerEvent, type RefObject } from "react";
import { lineAtHeight } from "./consoleLayout";

// How far the view moves per frame for each pixel the pointer is held past its edge, and at most.
const SPEED = 0.5;
const MAX_STEP = 60;

/**
 * A selection dragged past the top or bottom edge of a box that scrolls by script: while the
 * pointer is held beyond the edge, the box scrolls on, and the selection takes in every line that
 * comes into view, whole, up to the edge.
 */
export function useEdgeSelection(view: RefObject<HTMLElement | null>, content: RefObject<HTMLElement | null>) {
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);

  const start = (event: PointerEvent) => {
    if (event.button !== 0 || !content.current?.contains(event.target as Node)) return;
    stop.current?.();
    let pointerY = event.clientY;
    let frame = requestAnimationFrame(function step() {
      const box = view.current;
      const lines = content.current;
      const selection = getSelection();
      if (box && lines && selection && selection.rangeCount > 0) {
        const edges = box.getBoundingClientRect();
        const past = pointerY > edges.bottom ? pointerY - edges.bottom : pointerY < edges.top ? pointerY - edges.top : 0;
        if (past !== 0) {
          box.scrollTop += Math.max(-MAX_STEP, Math.min(MAX_STEP, Math.ceil(Math.abs(past) * SPEED) * Math.sign(past)));
          const edge = lineAtHeight(lines, past > 0 ? edges.bottom - 1 : edges.top);
          if (edge) {
            const text = edge.line.firstChild ?? edge.line;
            selection.extend(text, past > 0 ? (text.textContent?.length ?? 0) : 0);
          }
        }
      }
      frame = requestAnimationFrame(step);
    });
    // A move without the button held means the press ended where the page never heard of it.
    const move = (moved: globalThis.PointerEvent) => {
      if ((moved.buttons & 1) === 0) end();
      else pointerY = moved.clientY;
    };
    const end = () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("pointermove", move, true);
      window.removeEventListener("pointerup", end, true);
      window.removeEventListener("pointercancel", end, true);
      stop.current = null;
    };
    window.addEventListener("pointermove", move, true);
    window.addEventListener("pointerup", end, true);
    window.addEventListener("pointercancel", end, true);
    stop.current = end;
  };
  return { start };
}
