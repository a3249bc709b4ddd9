// Runs in the page of the real window (as an async function body): presses each element of
// drag_cases.json with the same moves as the browser journeys and answers one line per case
// with the window operations that the shell's bridge sent. The two drag operations are caught
// before they reach the shell, so the window stays where it is.
const cases = __DRAG_CASES__;
const DRAG_OPERATIONS = ["window:start_dragging", "window:internal_toggle_maximize"];
const sent = [];
const handler = Object.getPrototypeOf(window.webkit.messageHandlers.korvanta);
const postMessage = handler.postMessage;
handler.postMessage = function (message) {
  const operation = JSON.parse(message).op;
  if (!DRAG_OPERATIONS.includes(operation)) return postMessage.call(this, message);
  sent.push(operation);
  return Promise.resolve({ ok: true, value: null });
};

const deadline = Date.now() + 10000;
while (!document.querySelector("#root[data-ready] .titlebar") && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));

const lines = [];
for (const { pressed, selector, drags } of cases) {
  sent.length = 0;
  const element = document.querySelector(selector);
  if (!element) {
    lines.push(`FAIL ${pressed}: nothing matches ${selector}`);
    continue;
  }
  const box = element.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const fire = (type, dx, buttons, detail = 1) =>
    element.dispatchEvent(new MouseEvent(type, {
      bubbles: true, cancelable: true, view: window, button: 0, buttons, detail,
      clientX: x + dx, clientY: y, screenX: x + dx, screenY: y,
    }));
  const steps = [];
  const note = (step) => steps.push(`${step}: ${sent.join(" ") || "none"}`);
  fire("mousedown", 0, 1);
  fire("mouseup", 0, 0);
  note("click");
  fire("mousedown", 0, 1);
  fire("mousemove", 2, 1);
  note("2 px");
  fire("mousemove", 10, 1);
  fire("mousemove", 20, 1);
  fire("mouseup", 20, 0);
  note("20 px");
  fire("mousedown", 0, 1, 1);
  fire("mouseup", 0, 0, 1);
  fire("mousedown", 0, 1, 2);
  fire("mouseup", 0, 0, 2);
  note("double click");
  const expected = drags
    ? ["click: none", "2 px: none", "20 px: window:start_dragging",
       "double click: window:start_dragging window:internal_toggle_maximize"]
    : ["click: none", "2 px: none", "20 px: none", "double click: none"];
  const ok = steps.join(", ") === expected.join(", ");
  lines.push(`${ok ? "ok" : "FAIL"} ${pressed}${ok ? "" : ": " + steps.join(", ")}`);
}
return lines.join("\n");
