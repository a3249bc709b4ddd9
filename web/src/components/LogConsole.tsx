import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ConsoleLines } from "../store/runStores";
import { classNames } from "./classNames";
import { estimateRows, lineAt, lineOffsets, visibleRange } from "./consoleLayout";
import { useScriptScrolling } from "./useScriptScrolling";

// Closer to the end than this counts as "at the end": the console keeps following new output.
const FOLLOW_DISTANCE = 24;

interface Metrics {
  /** The height of one text row and the characters that fit on it. */
  rowHeight: number;
  columns: number;
  /** The box's visible height and the padding above and below the lines. */
  viewHeight: number;
  paddingTop: number;
  paddingBottom: number;
}

const sameMetrics = (a: Metrics, b: Metrics) =>
  a.rowHeight === b.rowHeight && a.columns === b.columns && a.viewHeight === b.viewHeight &&
  a.paddingTop === b.paddingTop && a.paddingBottom === b.paddingBottom;

/** A line and how far the view's top is below that line's top, to keep the view on it. */
interface Anchor {
  key: number;
  below: number;
}

interface LogConsoleProps extends ConsoleLines {
  lineClass(line: string): string | undefined;
  emptyText: string;
  /** Without a command bar below it. */
  solo?: boolean;
  /** "always": every change of the lines brings the end into view, wherever the user had scrolled;
   * "at-end": only while the view is near the end, so scrolling up stops it from jumping. */
  follow: "always" | "at-end";
}

const Line = memo(function Line({ text, className }: { text: string; className: string | undefined }) {
  return <div className={className}>{text}</div>;
});

function measure(box: HTMLElement, probe: HTMLElement): Metrics {
  const style = getComputedStyle(box);
  const paddingLeft = parseFloat(style.paddingLeft) || 0;
  const paddingRight = parseFloat(style.paddingRight) || 0;
  const sample = probe.getBoundingClientRect();
  const charWidth = sample.width / (probe.textContent?.length || 1);
  const width = box.clientWidth - paddingLeft - paddingRight;
  return {
    rowHeight: sample.height,
    // A hair of slack so that a line exactly as wide as the box is not counted as wrapping.
    columns: Math.max(1, Math.floor(width / charWidth + 0.01)),
    viewHeight: box.clientHeight,
    paddingTop: parseFloat(style.paddingTop) || 0,
    paddingBottom: parseFloat(style.paddingBottom) || 0,
  };
}

/**
 * A console that keeps up with a flood of lines: it draws only the lines in view (and half a view
 * more on each side), each keyed by its line number, so a batch of new lines costs what those lines
 * cost, however many the console keeps.
 */
export function LogConsole({ lines, firstKey, lineClass, emptyText, solo, follow }: LogConsoleProps) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const drawn = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<Metrics | null>(null);
  const metricsNow = useRef<Metrics | null>(null);
  // Where the view is, as last read or set; a scroll by the user draws again (`scrolled`).
  const viewTop = useRef(0);
  const [, setScrolled] = useState(0);
  // Bumped when drawn lines turn out taller or shorter than their guess.
  const [measured, setMeasured] = useState(0);
  const heights = useRef(new Map<number, number>());
  const following = useRef(true);
  const anchor = useRef<Anchor | null>(null);
  // Where the console itself last put the view: its own scrolling needs no second drawing.
  const placedAt = useRef<number | null>(null);
  const shownLines = useRef<readonly string[] | null>(null);
  const rowHeight = useCallback(() => metricsNow.current?.rowHeight ?? 18, []);
  const scrolling = useScriptScrolling(box, rowHeight);

  const offsets = useMemo(() => {
    if (!metrics) return lineOffsets(0, () => 0);
    const known = heights.current;
    return lineOffsets(lines.length, (index) => {
      const key = firstKey + index;
      let height = known.get(key);
      if (height === undefined) {
        height = estimateRows(lines[index], metrics.columns) * metrics.rowHeight;
        known.set(key, height);
      }
      return height;
    });
    // `measured` stands for changes inside `heights`.
  }, [lines, firstKey, metrics, measured]);

  const total = metrics ? metrics.paddingTop + offsets[lines.length] + metrics.paddingBottom : 0;
  const maxTop = Math.max(0, total - (metrics?.viewHeight ?? 0));
  const toEnd = following.current || (follow === "always" && lines !== shownLines.current);
  let top = viewTop.current;
  if (toEnd) top = maxTop;
  else if (anchor.current && metrics) {
    const index = anchor.current.key - firstKey;
    if (index >= 0 && index < lines.length) top = metrics.paddingTop + offsets[index] + anchor.current.below;
  }
  top = Math.min(Math.max(0, top), maxTop);

  const [start, end] = metrics
    ? visibleRange(offsets, top - metrics.paddingTop, metrics.viewHeight, metrics.viewHeight / 2)
    : [0, 0];

  const anchorAt = (position: number): Anchor | null => {
    if (!metrics || lines.length === 0) return null;
    const index = lineAt(offsets, position - metrics.paddingTop);
    return { key: firstKey + index, below: position - metrics.paddingTop - offsets[index] };
  };

  // Measured once, and again whenever the box changes size.
  const remeasure = () => {
    if (!box.current || !probe.current) return;
    const next = measure(box.current, probe.current);
    const current = metricsNow.current;
    if (current && sameMetrics(current, next)) return;
    if (!current || current.columns !== next.columns || current.rowHeight !== next.rowHeight) heights.current.clear();
    metricsNow.current = next;
    setMetrics(next);
  };

  useLayoutEffect(() => {
    remeasure();
    const observer = new ResizeObserver(() => remeasure());
    if (box.current) observer.observe(box.current);
    return () => observer.disconnect();
  }, []); // `remeasure` reads only refs.

  useLayoutEffect(() => {
    const element = box.current;
    if (!element || !metrics) return;
    if (Math.abs(element.scrollTop - top) > 0.5) {
      element.scrollTop = top;
      placedAt.current = element.scrollTop;
    }
    viewTop.current = element.scrollTop;
    if (toEnd) following.current = true;
    shownLines.current = lines;

    // Correct the guesses of the lines just drawn; forget lines that left the console.
    let corrected = false;
    const rows = drawn.current?.children ?? [];
    for (let i = 0; i < rows.length; i++) {
      const key = firstKey + start + i;
      const height = rows[i].getBoundingClientRect().height;
      if (Math.abs((heights.current.get(key) ?? -1) - height) > 0.01) {
        heights.current.set(key, height);
        corrected = true;
      }
    }
    for (const key of heights.current.keys()) {
      if (key >= firstKey) break;
      heights.current.delete(key);
    }
    anchor.current = anchorAt(element.scrollTop);
    scrolling.sync();
    if (corrected) setMeasured((count) => count + 1);
  });

  const onScroll = () => {
    const element = box.current;
    if (!element) return;
    following.current = element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_DISTANCE;
    anchor.current = anchorAt(element.scrollTop);
    scrolling.sync();
    viewTop.current = element.scrollTop;
    if (placedAt.current !== null && Math.abs(placedAt.current - element.scrollTop) < 1) return;
    placedAt.current = null;
    setScrolled((count) => count + 1);
  };

  const before = metrics ? offsets[start] : 0;
  const after = metrics ? offsets[lines.length] - offsets[end] : 0;
  return (
    <div className={classNames("console", solo && "solo")}>
      <div ref={probe} className="console-probe" aria-hidden="true">
        {"0".repeat(64)}
      </div>
      <div ref={box} className="console-view" tabIndex={0} onScroll={onScroll}>
        {lines.length === 0 ? (
          <div className="console-empty">{emptyText}</div>
        ) : (
          <div ref={drawn} className="console-lines" style={{ paddingTop: before, paddingBottom: after }}>
            {lines.slice(start, end).map((line, index) => (
              <Line key={firstKey + start + index} text={line} className={lineClass(line)} />
            ))}
          </div>
        )}
      </div>
      {scrolling.bar}
    </div>
  );
}
