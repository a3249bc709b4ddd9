/*
 * Builds the page's bridge script from one fixed template by filling in its placeholders. The
 * channel name, window label, resize event and API address go in as JSON string literals, so
 * quotes or backslashes in them cannot break out of the script's strings. The drag-region script
 * goes in as raw code and is called with the op helper. The template's guard on
 * window.__KORVANTA__ makes any second run on a page a no-op.
 */
#include "shell/bridge_script.hpp"

#include "common/json.hpp"
#include "shell/drag_region_script.hpp"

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

  // The handler is in place before the shell hears of it: the shell answers a listen by sending
  // the live runs' states at once.
  const listen = async (event, handler) => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await call({ op: "event:listen", event });
    } catch (error) {
      listeners.get(event).delete(id);
      throw error;
    }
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

  (@DRAG_REGION@)(op);
})();)JS";

// Each search resumes after the inserted value, so a value that itself contains the placeholder is
// not expanded again; text with no match is left unchanged.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

// The result defines __KORVANTA_DELIVER__, which takes an array of [event, payload] pairs. It runs
// a copy of each event's handlers, so a handler that unlistens mid-batch does not disturb the
// loop, and one that throws is logged while the rest still run.
std::string bridge_script(std::string_view window_label, std::string_view modrinth_api) {
  std::string script(kScript);
  // Encoding as a JSON string gives a quoted, escaped literal: a label a"b becomes "a\"b" in the
  // script.
  replace_all(script, "@CHANNEL@", to_compact_json(Json(std::string(kBridgeChannel))));
  replace_all(script, "@LABEL@", to_compact_json(Json(std::string(window_label))));
  replace_all(script, "@RESIZED@", to_compact_json(Json(std::string(kResizedEvent))));
  replace_all(script, "@MODRINTH@", to_compact_json(Json(std::string(modrinth_api))));
  // Inserted unquoted, because the template calls it as (…)(op); it must therefore be an
  // expression that evaluates to a function.
  replace_all(script, "@DRAG_REGION@", std::string(kDragRegionScript));
  return script;
}

}  // namespace korvanta::shell
