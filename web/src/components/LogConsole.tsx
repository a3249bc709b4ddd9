import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type PointerEvent,
} from "react";
import type { ConsoleLines } from "../store/runStores";
import { classNames } from "./classNames";
import { BLOCK_LINES, estimateRows, lineAtHeight, linePoint, textBetween } from "./consoleLayout";
import { useEdgeSelection } from "./useEdgeSelection";
import { useScriptScrolling } from "./useScriptScrolling";

// Closer to the end than this counts as "at the end": the console keeps following new output.
const FOLLOW_DISTANCE = 24;

// A console opened full draws its newest blocks at once (more than a tall view shows) and the older
// ones a few blocks a frame after: the thousands of kept lines made in one go cost the opening a
// frame of over 100 ms.
const FIRST_BLOCKS = 5;
const BLOCKS_PER_FRAME = 10;

interface Metrics {
  /** The height of one text row and the characters that fit on it. */
  rowHeight: number;
  columns: number;
}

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

interface BlockProps {
  /** The line number of the block's first line. */
  first: number;
  texts: readonly string[];
  lineClass(line: string): string | undefined;
  metrics: Metrics | null;
}

// A block's lines never change, they only come (at its end) and go (at its start), so its first
// line number and its count tell whether it must be drawn again.
const sameBlock = (a: BlockProps, b: BlockProps) =>
  a.first === b.first && a.texts.length === b.texts.length && a.lineClass === b.lineClass && a.metrics === b.metrics;

const Block = memo(function Block({ first, texts, lineClass, metrics }: BlockProps) {
  // The height the block is given while the browser skips it. Not the size it last had when drawn:
  // that would stay behind as lines come and go in a block out of view.
  let rows = 0;
  if (metrics) for (const text of texts) rows += estimateRows(text, metrics.columns);
  const style = metrics ? { containIntrinsicBlockSize: `${rows * metrics.rowHeight}px` } : undefined;
  return (
    <div className="console-block" data-first={first} style={style}>
      {texts.map((text, index) => (
        <div key={first + index} className={lineClass(text)}>
          {text}
        </div>
      ))}
    </div>
  );
}, sameBlock);

/** The first block to draw: it goes back to the first kept block a few blocks a frame. */
function useFirstDrawnBlock(firstBlock: number, endBlock: number): number {
  const [from, setFrom] = useState(() => Math.max(firstBlock, endBlock - FIRST_BLOCKS));
  const drawnFrom = Math.max(from, firstBlock);
  const behind = drawnFrom > firstBlock;
  useEffect(() => {
    if (!behind) return;
    const frame = requestAnimationFrame(() => setFrom(drawnFrom - BLOCKS_PER_FRAME));
    return () => cancelAnimationFrame(frame);
  }, [drawnFrom, behind]);
  return drawnFrom;
}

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
  };
}

/**
 * A console that keeps up with a flood of lines and still lets the user select and copy all of
 * them: every kept line is in the document (within a few frames of opening), in blocks that the
 * browser lays out and paints only near the view, each keyed by its line numbers, so a batch of new
 * lines costs what those lines and the block they leave cost, however many the console keeps.
 */
export function LogConsole({ lines, firstKey, lineClass, emptyText, solo, follow }: LogConsoleProps) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<Metrics | null>(null);
  const metricsNow = useRef<Metrics | null>(null);
  const following = useRef(true);
  const anchor = useRef<Anchor | null>(null);
  const shown = useRef<{ lines: readonly string[]; fromBlock: number } | null>(null);
  // What the handlers read; they outlive the drawing that made them.
  const text = useRef({ lines, firstKey });
  text.current = { lines, firstKey };
  const rowHeight = useCallback(() => metricsNow.current?.rowHeight ?? 18, []);
  const scrolling = useScriptScrolling(box, rowHeight);
  const edgeSelection = useEdgeSelection(box, content);
  const end = firstKey + lines.length;
  const fromBlock = useFirstDrawnBlock(Math.floor(firstKey / BLOCK_LINES), Math.ceil(end / BLOCK_LINES));

  // Measured once, and again whenever the box changes size.
  const remeasure = () => {
    if (!box.current || !probe.current) return;
    const next = measure(box.current, probe.current);
    const current = metricsNow.current;
    if (current && current.columns === next.columns && current.rowHeight === next.rowHeight) return;
    metricsNow.current = next;
    setMetrics(next);
  };

  // A block's drawn height may differ from its guess, and it is known only once the browser draws
  // it: then the view goes back to the end it follows or to the line it was on.
  const settle = () => {
    const view = box.current;
    if (!view) return;
    if (following.current) view.scrollTop = view.scrollHeight;
    else if (anchor.current) keepAnchor(view, anchor.current);
    scrolling.sync();
  };

  useLayoutEffect(() => {
    remeasure();
    const boxResized = new ResizeObserver(() => remeasure());
    if (box.current) boxResized.observe(box.current);
    const linesResized = new ResizeObserver(() => settle());
    if (content.current) linesResized.observe(content.current);
    return () => {
      boxResized.disconnect();
      linesResized.disconnect();
    };
  }, []); // `remeasure` and `settle` read only refs.

  const anchorAtTop = (view: HTMLElement): Anchor | null => {
    const found = content.current && lineAtHeight(content.current, view.getBoundingClientRect().top);
    return found ? { key: found.key, below: view.getBoundingClientRect().top - found.line.getBoundingClientRect().top } : null;
  };

  // Brings the anchored line back to where it was read, as lines come and go above it.
  const keepAnchor = (view: HTMLElement, kept: Anchor) => {
    const blocks = content.current?.children;
    if (!blocks || blocks.length === 0) return;
    const firstDrawn = Number((blocks[0] as HTMLElement).dataset.first);
    const key = Math.max(kept.key, firstDrawn);
    const below = key === kept.key ? kept.below : 0;
    const block = blocks[Math.floor(key / BLOCK_LINES) - Math.floor(firstDrawn / BLOCK_LINES)] as HTMLElement | undefined;
    const line = block?.children[key - Number(block.dataset.first)];
    if (!line) return;
    const shift = line.getBoundingClientRect().top + below - view.getBoundingClientRect().top;
    if (Math.abs(shift) > 0.5) view.scrollTop += shift;
  };

  useLayoutEffect(() => {
    const view = box.current;
    if (!view) return;
    const changed = lines !== shown.current?.lines || fromBlock !== shown.current.fromBlock;
    shown.current = { lines, fromBlock };
    if (following.current || (follow === "always" && changed)) {
      view.scrollTop = view.scrollHeight;
      following.current = true;
    } else if (anchor.current && changed) {
      keepAnchor(view, anchor.current);
    }
    scrolling.sync();
  });

  const onScroll = () => {
    const view = box.current;
    if (!view) return;
    following.current = view.scrollHeight - view.scrollTop - view.clientHeight < FOLLOW_DISTANCE;
    anchor.current = following.current ? null : anchorAtTop(view);
    scrolling.sync();
  };

  // Ctrl+A in the focused console selects its lines, all of them, and nothing else of the page.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a" && content.current) {
      event.preventDefault();
      getSelection()?.selectAllChildren(content.current);
    }
  };

  // A copy takes the selected lines from the run's own text, so it holds each line whole and
  // exactly as it came, whatever the browser has laid out of them.
  const onCopy = (event: ClipboardEvent<HTMLDivElement>) => {
    const selection = getSelection();
    const lines = content.current;
    if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !lines) return;
    const range = selection.getRangeAt(0);
    if (!lines.contains(range.commonAncestorContainer) && !range.intersectsNode(lines)) return;
    const { lines: texts, firstKey: first } = text.current;
    const from = linePoint(lines, range.startContainer, range.startOffset, texts, first);
    const to = linePoint(lines, range.endContainer, range.endOffset, texts, first);
    event.clipboardData.setData("text/plain", textBetween(texts, first, from, to));
    event.preventDefault();
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => edgeSelection.start(event);

  const blocks = [];
  for (let block = fromBlock; block * BLOCK_LINES < end; block++) {
    const first = Math.max(block * BLOCK_LINES, firstKey);
    const last = Math.min((block + 1) * BLOCK_LINES, end);
    blocks.push(
      <Block
        key={block}
        first={first}
        texts={lines.slice(first - firstKey, last - firstKey)}
        lineClass={lineClass}
        metrics={metrics}
      />,
    );
  }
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
          {blocks}
        </div>
      </div>
      {scrolling.bar}
    </div>
  );
}
