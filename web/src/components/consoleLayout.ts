// Where each line of a console sits, without drawing it: the console draws only the lines in view,
// so it needs every line's height beforehand. Its text is monospace and long lines break at any
// character, so a line's rows follow from its length; the console corrects the guess by measuring
// the lines it draws (wide characters, fonts that are not quite monospace).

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
  let end = lineAt(offsets, top + height + margin) + 1;
  if (end > count) end = count;
  return [start, end];
}
