// Where each line of a console sits, without drawing it: the console draws only the lines near the
// view (and the lines a selection starts and ends in), with empty gaps of the right height for the
// rest, so it needs every line's height beforehand. Its text is monospace and long lines break at
// any character, so a line's rows follow from its length; the console corrects the guess by
// measuring the lines it draws (wide characters, fonts that are not quite monospace).

const TAB_STOP = 8;

/** The text rows a line takes in a box `columns` characters wide; an empty line takes none. */
export function estimateRows(line: string, columns: number): number {
  if (line.length === 0) return 0;
  let width = line.length;
  if (line.includes("\t")) {
    width = 0;
    for (let i = 0; i < line.length; i++) {
      width = line.charCodeAt(i) === 9 ? width + TAB_STOP - (width % TAB_STOP) : width + 1;
    }
  }
  return Math.ceil(width / Math.max(1, columns));
}

/** offsets[i] is the top of line i, offsets[count] the height of them all. */
export function lineOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

/** The line under the height `y`: the last line whose top is at or above it (0 when above all). */
export function lineAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 2;
  if (high < 0) return 0;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The lines to draw for a view from `top` to `top + height`, with `margin` more on both sides. */
export function visibleRange(offsets: Float64Array, top: number, height: number, margin: number): [number, number] {
  const count = offsets.length - 1;
  if (count === 0) return [0, 0];
  const start = lineAt(offsets, top - margin);
  const end = Math.min(count, lineAt(offsets, top + height + margin) + 1);
  return [start, end];
}

/** What the console draws: line indexes in order, each either drawn or the first of a gap. */
export type Piece = { line: number } | { gap: number; upTo: number };

/** The pieces for the lines `start` to `end` and the `pinned` ones, gaps between and around them. */
export function drawnPieces(count: number, start: number, end: number, pinned: readonly number[]): Piece[] {
  const drawn = new Set<number>();
  for (let line = start; line < end; line++) drawn.add(line);
  for (const line of pinned) if (line >= 0 && line < count) drawn.add(line);
  const pieces: Piece[] = [];
  let next = 0;
  for (const line of [...drawn].sort((a, b) => a - b)) {
    if (line > next) pieces.push({ gap: next, upTo: line });
    pieces.push({ line });
    next = line + 1;
  }
  if (next < count) pieces.push({ gap: next, upTo: count });
  return pieces;
}

// The elements of the console's lines: a drawn line carries its line number (data-key), a gap the
// number of the first line it stands for (data-gap).
const keyOf = (element: Element): number | null => {
  const { key, gap } = (element as HTMLElement).dataset;
  return key !== undefined ? Number(key) : gap !== undefined ? Number(gap) : null;
};
const isLine = (element: Element) => (element as HTMLElement).dataset.key !== undefined;

/** A place in the console's text: a line number and a character in that line. */
export interface LinePoint {
  key: number;
  offset: number;
}

/** Where a selection boundary (a DOM node and offset inside `content`) falls in the lines. */
export function linePoint(content: Element, node: Node, offset: number, lines: readonly string[], firstKey: number): LinePoint {
  const lastKey = firstKey + lines.length - 1;
  const end = { key: lastKey, offset: lines[lines.length - 1]?.length ?? 0 };
  const start = { key: firstKey, offset: 0 };
  const clamp = (point: LinePoint) => (point.key < firstKey ? start : point.key > lastKey ? end : point);
  if (node === content) {
    // The very start is that of every kept line, also of those not drawn.
    if (offset === 0) return start;
    const child = content.children[offset];
    const key = child ? keyOf(child) : null;
    return key === null ? end : clamp({ key, offset: 0 });
  }
  if (!content.contains(node)) {
    // A boundary outside the lines: before them or after them.
    return node.compareDocumentPosition(content) & Node.DOCUMENT_POSITION_FOLLOWING ? start : end;
  }
  let element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement!;
  while (element.parentElement !== content) element = element.parentElement!;
  const key = keyOf(element);
  if (key === null) return end;
  if (!isLine(element)) return clamp({ key, offset: 0 });
  const text = lines[key - firstKey] ?? "";
  // An offset in the line's text node counts characters; one on the line element counts its nodes.
  return clamp({ key, offset: node === element ? (offset === 0 ? 0 : text.length) : Math.min(offset, text.length) });
}

/** The console's text from one place to another, its lines joined by line feeds. A selection that
 * ends at the very start of a line ends with the line before it. */
export function textBetween(lines: readonly string[], firstKey: number, from: LinePoint, to: LinePoint): string {
  if (to.offset === 0 && to.key > from.key) to = { key: to.key - 1, offset: lines[to.key - 1 - firstKey]?.length ?? 0 };
  const parts: string[] = [];
  for (let key = from.key; key <= to.key; key++) {
    const line = lines[key - firstKey] ?? "";
    parts.push(line.slice(key === from.key ? from.offset : 0, key === to.key ? to.offset : line.length));
  }
  return parts.join("\n");
}

/** The line number of the drawn line that holds `node`, or null. */
export function drawnLineOf(content: Element, node: Node | null): number | null {
  let element = node && (node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement);
  while (element && element.parentElement !== content) element = element.parentElement;
  return element && isLine(element) ? keyOf(element) : null;
}

/** The drawn line element at the height `y` of the window, and its line number. */
export function lineAtHeight(content: HTMLElement, y: number): { line: HTMLElement; key: number } | null {
  const items = content.children;
  if (items.length === 0) return null;
  let low = 0;
  let high = items.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (items[middle].getBoundingClientRect().top <= y) low = middle;
    else high = middle - 1;
  }
  const line = items[low] as HTMLElement;
  return isLine(line) ? { line, key: keyOf(line)! } : null;
}
