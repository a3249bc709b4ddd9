// The console keeps every line in the document, in blocks of BLOCK_LINES lines keyed by their line
// numbers; the browser lays out and paints only the blocks near the view (content-visibility), so a
// block it skips needs a height beforehand. The text is monospace and long lines break at any
// character, so a line's rows follow from its length.

// Small blocks: most lines of a burst land in blocks out of view, which the browser skips. With
// blocks of 100 lines, a burst's layout cost half as much again.
export const BLOCK_LINES = 20;

const TAB_STOP = 8;

/** The text rows a line takes in a box `columns` characters wide; an empty line takes none. */
export function estimateRows(line: string, columns: number): number {
  if (line.length === 0) return 0;
  let width = 0;
  for (let i = 0; i < line.length; i++) {
    width = line.charCodeAt(i) === 9 ? width + TAB_STOP - (width % TAB_STOP) : width + 1;
  }
  return Math.ceil(width / Math.max(1, columns));
}

/** A place in the console's text: a line number and a character in that line. */
export interface LinePoint {
  key: number;
  offset: number;
}

/** The block that holds a line element, or that element itself when it is a block. */
const blockOf = (element: Element | null, content: Element): Element | null => {
  while (element && element.parentElement !== content) element = element.parentElement;
  return element;
};

const firstKeyOf = (block: Element) => Number((block as HTMLElement).dataset.first);

/** Where a selection boundary (a DOM node and offset inside `content`) falls in the lines. */
export function linePoint(content: Element, node: Node, offset: number, lines: readonly string[], firstKey: number): LinePoint {
  const lastKey = firstKey + lines.length - 1;
  const end = { key: lastKey, offset: lines[lines.length - 1]?.length ?? 0 };
  const start = { key: firstKey, offset: 0 };
  if (node === content) {
    // The very start is that of every kept line, also of the older ones not drawn yet.
    if (offset === 0) return start;
    const block = content.children[offset];
    return block ? { key: firstKeyOf(block), offset: 0 } : end;
  }
  if (!content.contains(node)) {
    // A boundary outside the lines: before them or after them.
    return node.compareDocumentPosition(content) & Node.DOCUMENT_POSITION_FOLLOWING ? start : end;
  }
  const element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement!;
  const block = blockOf(element, content)!;
  if (element === block) {
    // Between two lines of a block: the start of the line after, or the end of the block's last.
    const line = block.children[offset];
    if (line) return { key: firstKeyOf(block) + offset, offset: 0 };
    const key = firstKeyOf(block) + block.children.length - 1;
    return { key, offset: lines[key - firstKey]?.length ?? 0 };
  }
  const key = firstKeyOf(block) + Array.prototype.indexOf.call(block.children, element);
  const text = lines[key - firstKey] ?? "";
  // An offset in the line's text node counts characters; one on the line element counts its nodes.
  return { key, offset: node === element ? (offset === 0 ? 0 : text.length) : Math.min(offset, text.length) };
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

/** The last of `items` whose top is at or above `y` (the first when all are below it). */
function lastAtOrAbove(items: HTMLCollection, y: number): number {
  let low = 0;
  let high = items.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (items[middle].getBoundingClientRect().top <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The line element at the height `y` of the window, and its line number. */
export function lineAtHeight(content: HTMLElement, y: number): { line: HTMLElement; key: number } | null {
  if (content.children.length === 0) return null;
  const block = content.children[lastAtOrAbove(content.children, y)] as HTMLElement;
  if (block.children.length === 0) return null;
  const index = lastAtOrAbove(block.children, y);
  return { line: block.children[index] as HTMLElement, key: Number(block.dataset.first) + index };
}
