import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type PointerEvent,
} from "react";
import { flushSync } from "react-dom";
import type { ConsoleLines } from "../store/runStores";
import { classNames } from "./classNames";
import {
  drawnLineOf,
  drawnPieces,
  estimateRows,
  lineAt,
  lineOffsets,
  linePoint,
  textBetween,
  visibleRange,
} from "./consoleLayout";
import { useEdgeSelection } from "./useEdgeSelection";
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

const Line = memo(function Line({ lineKey, text, className }: { lineKey: number; text: string; className: string | undefined }) {
  return (
    <div className={className} data-key={lineKey}>
      {text}
    </div>
  );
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

/** The kept lines that a selection in `content` starts and ends in, as indexes into the lines. */
function selectedEnds(content: HTMLElement | null, firstKey: number): number[] {
  const selection = getSelection();
  if (!content || !selection || selection.rangeCount === 0) return [];
  const ends: number[] = [];
  for (const node of [selection.anchorNode, selection.focusNode]) {
    const key = drawnLineOf(content, node);
    if (key !== null) ends.push(key - firstKey);
  }
  return ends;
}

/**
 * A console that keeps up with any flood of lines and holds only a few screens of them in the
 * document: it draws the lines near the view, each keyed by its line number, and empty gaps of
 * their height for the rest, so a batch of new lines costs what those lines cost and the page's
 * memory stays the same however many arrive. The lines a selection starts and ends in stay drawn
 * wherever the view goes, and a copy takes the text between them from the run's own lines, so
 * Ctrl+A and a drag past the edge still copy every line they span, whole.
 */
export function LogConsole({ lines, firstKey, lineClass, emptyText, solo, follow }: LogConsoleProps) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<Metrics | null>(null);
  const metricsNow = useRef<Metrics | null>(null);
  // Where the view is, as last read or set; a scroll by the user draws again (`scrolled`).
  const viewTop = useRef(0);
  const [, setScrolled] = useState(0);
  // Every kept line's height: its guess until it is drawn, then as drawn. Bumped (`measured`) when
  // drawn lines turn out taller or shorter than their guess.
  const [measured, setMeasured] = useState(0);
  const heights = useRef(new Map<number, number>());
  const following = useRef(true);
  const anchor = useRef<Anchor | null>(null);
  // Where the console itself last put the view: its own scrolling needs no second drawing.
  const placedAt = useRef<number | null>(null);
  const shownLines = useRef<readonly string[] | null>(null);
  // Set while Ctrl+A has the last line drawn, to end its selection in.
  const drawLast = useRef(false);
  // What the handlers read; they outlive the drawing that made them.
  const text = useRef({ lines, firstKey });
  text.current = { lines, firstKey };
  const rowHeight = useCallback(() => metricsNow.current?.rowHeight ?? 18, []);
  const scrolling = useScriptScrolling(box, rowHeight);
  const edgeSelection = useEdgeSelection(box, content);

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
    const index = Math.max(0, anchor.current.key - firstKey);
    const below = anchor.current.key < firstKey ? 0 : anchor.current.below;
    if (index < lines.length) top = metrics.paddingTop + offsets[index] + below;
  }
  top = Math.min(Math.max(0, top), maxTop);

  // A view's height of lines beyond each edge: room for a drag past the edge to select into
  // before the next drawing.
  const [start, end] = metrics
    ? visibleRange(offsets, top - metrics.paddingTop, metrics.viewHeight, metrics.viewHeight)
    : [0, 0];
  const pinned = selectedEnds(content.current, firstKey);
  if (drawLast.current) pinned.push(lines.length - 1);
  // Nothing is drawn before the box is measured, which happens before the first frame.
  const pieces = metrics ? drawnPieces(lines.length, start, end, pinned) : [];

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

    // Correct the guesses of the lines just drawn; forget lines that left the console (the map
    // holds them in the order they came).
    let corrected = false;
    for (const row of content.current?.children ?? []) {
      const key = (row as HTMLElement).dataset.key;
      if (key === undefined) continue;
      const height = row.getBoundingClientRect().height;
      if (Math.abs((heights.current.get(Number(key)) ?? -1) - height) > 0.01) {
        heights.current.set(Number(key), height);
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
    // Drawn before the frame is painted, so a jump (a thumb drag, Home) never shows an empty gap.
    flushSync(() => setScrolled((count) => count + 1));
  };

  // Ctrl+A in the focused console selects its lines, all of them, and nothing else of the page:
  // from the very start to the end of the last line, which then stays drawn, so lines that arrive
  // later are not taken in and the selection keeps the lines it spans as old ones leave.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "a" || !content.current) return;
    event.preventDefault();
    drawLast.current = true;
    flushSync(() => setScrolled((count) => count + 1));
    drawLast.current = false;
    const last = content.current.lastElementChild;
    if (last) getSelection()?.setBaseAndExtent(content.current, 0, last, last.childNodes.length);
    else getSelection()?.selectAllChildren(content.current);
  };

  // A copy takes the selected lines from the run's own text, so it holds each line whole and
  // exactly as it came, also the lines not drawn.
  const onCopy = (event: ClipboardEvent<HTMLDivElement>) => {
    const selection = getSelection();
    const drawn = content.current;
    if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !drawn) return;
    const range = selection.getRangeAt(0);
    if (!drawn.contains(range.commonAncestorContainer) && !range.intersectsNode(drawn)) return;
    const { lines: texts, firstKey: first } = text.current;
    const from = linePoint(drawn, range.startContainer, range.startOffset, texts, first);
    const to = linePoint(drawn, range.endContainer, range.endOffset, texts, first);
    event.clipboardData.setData("text/plain", textBetween(texts, first, from, to));
    event.preventDefault();
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => edgeSelection.start(event);

  return (
    <div className={classNames("console", solo && "solo")}>
      <div ref={probe} className="console-probe" aria-hidden="true">
        {"0".repeat(64)}
      </div>
      <div
        ref={box}
        className="console-view"
        tabIndex={0}
        onScroll={onScroll}
        onKeyDown={onKeyDown}
        onCopy={onCopy}
        onPointerDown={onPointerDown}
      >
        {lines.length === 0 && <div className="console-empty">{emptyText}</div>}
        <div ref={content} className="console-lines">
          {pieces.map((piece) =>
            "line" in piece ? (
              <Line
                key={firstKey + piece.line}
                lineKey={firstKey + piece.line}
                text={lines[piece.line]}
                className={lineClass(lines[piece.line])}
              />
            ) : (
              // Keyed by the line after it: a gap never takes a drawn line's place.
              <div
                key={`gap ${firstKey + piece.upTo}`}
                className="console-gap"
                data-gap={firstKey + piece.gap}
                style={{ height: offsets[piece.upTo] - offsets[piece.gap] }}
              />
            ),
          )}
        </div>
      </div>
      {scrolling.bar}
    </div>
  );
}
