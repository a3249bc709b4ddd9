import { useCallback, useEffect, useRef, type PointerEvent, type RefObject } from "react";

/**
 * Scrolling for a box that the browser itself must not scroll (overflow: hidden): the wheel, the
 * keys of a focused box and a drawn scroll bar move it by script.
 *
 * The consoles scroll this way because WebKitGTK draws a natively scrolling box that changes many
 * times a second on a layer of its own, and that layer's upkeep, not the page, cost the real window
 * most of its frames under a flood of lines.
 */
export function useScriptScrolling(view: RefObject<HTMLElement | null>, rowHeight: () => number) {
  const track = useRef<HTMLDivElement>(null);
  const thumb = useRef<HTMLDivElement>(null);
  const drag = useRef<{ pointerY: number; scrollTop: number; perPixel: number } | null>(null);

  /** Sizes and places the thumb after the box scrolled or its content changed. */
  const sync = useCallback(() => {
    const box = view.current;
    if (!box || !track.current || !thumb.current) return;
    const range = box.scrollHeight - box.clientHeight;
    track.current.hidden = range <= 0;
    if (range <= 0) return;
    const length = track.current.clientHeight;
    const size = Math.max(24, (length * box.clientHeight) / box.scrollHeight);
    thumb.current.style.height = `${size}px`;
    thumb.current.style.transform = `translateY(${((length - size) * box.scrollTop) / range}px)`;
  }, [view]);

  useEffect(() => {
    const box = view.current;
    if (!box) return;
    const scrollBy = (delta: number) => {
      const before = box.scrollTop;
      box.scrollTop = before + delta;
      return box.scrollTop !== before;
    };
    // A wheel turn the box cannot follow (already at its end) scrolls the page instead.
    const onWheel = (event: WheelEvent) => {
      const unit = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? rowHeight()
        : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? box.clientHeight : 1;
      if (scrollBy(event.deltaY * unit)) event.preventDefault();
    };
    const onKey = (event: KeyboardEvent) => {
      const page = box.clientHeight - rowHeight();
      const moves: Record<string, number> = {
        ArrowUp: -2 * rowHeight(), ArrowDown: 2 * rowHeight(), PageUp: -page, PageDown: page,
        Home: -box.scrollHeight, End: box.scrollHeight,
      };
      if (event.key in moves && !event.altKey && !event.ctrlKey && !event.metaKey) {
        scrollBy(moves[event.key]);
        event.preventDefault();
      }
    };
    box.addEventListener("wheel", onWheel, { passive: false });
    box.addEventListener("keydown", onKey);
    return () => {
      box.removeEventListener("wheel", onWheel);
      box.removeEventListener("keydown", onKey);
    };
  }, [view, rowHeight]);

  // Dragging the thumb moves the box along; a press on the track beside it moves it a page.
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const box = view.current;
    if (event.button !== 0 || !box || !track.current || !thumb.current) return;
    event.preventDefault();
    if (event.target === thumb.current) {
      const free = track.current.clientHeight - thumb.current.offsetHeight;
      drag.current = {
        pointerY: event.clientY,
        scrollTop: box.scrollTop,
        perPixel: free > 0 ? (box.scrollHeight - box.clientHeight) / free : 0,
      };
      track.current.setPointerCapture(event.pointerId);
      thumb.current.classList.add("dragged");
    } else {
      const above = event.clientY < thumb.current.getBoundingClientRect().top;
      box.scrollTop += (above ? -1 : 1) * (box.clientHeight - rowHeight());
    }
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current || !view.current) return;
    view.current.scrollTop = drag.current.scrollTop + (event.clientY - drag.current.pointerY) * drag.current.perPixel;
  };
  const endDrag = () => {
    drag.current = null;
    thumb.current?.classList.remove("dragged");
  };

  const bar = (
    <div
      ref={track}
      className="console-scrollbar"
      hidden
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
    >
      <div ref={thumb} className="console-thumb" />
    </div>
  );
  return { bar, sync };
}
