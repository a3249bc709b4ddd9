#include "shell/bridge_script.hpp"

#include "common/json.hpp"

namespace korvanta::shell {

namespace {

// Messages to the shell are JSON texts: {"invoke": name, "args": {...}} or {"invoke": name,
// "bytes": [...]} for a command, {"op": name} for a shell operation. The shell answers every
// message with {"ok": true, "value": ...} or {"ok": false, "error": text}.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (window.__KORVANTA__) return;
  const channel = window.webkit.messageHandlers[@CHANNEL@];
  const call = (message) =>
    channel.postMessage(JSON.stringify(message)).then((answer) =>
      answer.ok ? answer.value : Promise.reject(answer.error));
  const op = (name) => call({ op: name });

  const listeners = new Map();
  let nextListener = 1;
  Object.defineProperty(window, "__KORVANTA_DELIVER__", {
    value: (batch) => {
      for (const [event, payload] of batch) {
        const handlers = listeners.get(event);
        if (!handlers) continue;
        for (const handler of [...handlers.values()]) {
          try {
            handler({ event, payload });
          } catch (error) {
            console.error(error);
          }
        }
      }
    },
  });

  const listen = async (event, handler) => {
    await op("event:listen");
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      if (listeners.get(event)?.delete(id)) op("event:unlisten").catch(() => {});
    };
  };

  const invoke = (name, args) => {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return call({ invoke: name, bytes: Array.from(bytes) });
    }
    return call({ invoke: name, args: args === undefined ? {} : args });
  };

  const appWindow = Object.freeze({
    label: @LABEL@,
    isMaximized: () => op("window:is_maximized"),
    minimize: () => op("window:minimize"),
    toggleMaximize: () => op("window:toggle_maximize"),
    close: () => op("window:close"),
    startDragging: () => op("window:start_dragging"),
    internalToggleMaximize: () => op("window:internal_toggle_maximize"),
    onResized: (handler) => listen(@RESIZED@, handler),
  });

  Object.defineProperty(window, "__KORVANTA__", {
    value: Object.freeze({ invoke, listen, window: appWindow, modrinthApi: @MODRINTH@ }),
  });

  // A press on a marked region (but not on a control inside it) moves the window; a double press
  // toggles maximise.
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest("[data-korvanta-drag-region]");
    if (!region) return;
    const control = event.target.closest("button, a, input, textarea, select, [contenteditable]");
    if (control && region.contains(control)) return;
    event.preventDefault();
    op(event.detail === 2 ? "window:internal_toggle_maximize" : "window:start_dragging").catch(() => {});
  });
})();)JS";

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view modrinth_api) {
  std::string script(kScript);
  replace_all(script, "@CHANNEL@", to_compact_json(Json(std::string(kBridgeChannel))));
  replace_all(script, "@LABEL@", to_compact_json(Json(std::string(window_label))));
  replace_all(script, "@RESIZED@", to_compact_json(Json(std::string(kResizedEvent))));
  replace_all(script, "@MODRINTH@", to_compact_json(Json(std::string(modrinth_api))));
  return script;
}

}  // namespace korvanta::shell
