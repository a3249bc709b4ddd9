// The drag region of the page's own title bar, installed by the shell's bridge script (and, in the
// page's browser tests, by the fake shell, so both decide alike). `op` sends a window operation.
//
// A press on an element inside a marked region, but not on a control inside it, arms a move; the
// window moves only once the pointer has travelled a few pixels with the button still held. A press
// alone moves nothing: a click or a tap never leaves the window following the pointer, and the
// second press of a double click still reaches the page, which toggles maximise.
(op) => {
  const REGION = "[data-korvanta-drag-region]";
  const CONTROLS = "button, a, input, textarea, select, [contenteditable]";
  const MOVE_THRESHOLD = 4;

  const inDragRegion = (target) => {
    if (!(target instanceof Element)) return false;
    const region = target.closest(REGION);
    if (!region) return false;
    const control = target.closest(CONTROLS);
    return !(control && region.contains(control));
  };

  let pressedAt = null;
  document.addEventListener("mousedown", (event) => {
    pressedAt = null;
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    event.preventDefault();
    if (event.detail === 2) op("window:internal_toggle_maximize").catch(() => {});
    else pressedAt = { x: event.clientX, y: event.clientY };
  });
  document.addEventListener("mousemove", (event) => {
    if (!pressedAt) return;
    if ((event.buttons & 1) === 0) {
      pressedAt = null;
      return;
    }
    if (Math.hypot(event.clientX - pressedAt.x, event.clientY - pressedAt.y) < MOVE_THRESHOLD) return;
    pressedAt = null;
    op("window:start_dragging").catch(() => {});
  });
  document.addEventListener("mouseup", (event) => {
    if (event.button === 0) pressedAt = null;
  });
}
