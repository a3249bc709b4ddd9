/*
 * Builds the "game-status" payload by hand as compact JSON and sends it through the app with a
 * live flag, and supplies the console sinks the run hands to the download and Java services. Both
 * emit_game_preparing and emit_game_status end in game_status_json, which uses float32_json for
 * the progress value.
 */
#include "game/game_status.hpp"

#include <charconv>
#include <cmath>

#include "common/json.hpp"

namespace korvanta {

std::string float32_json(float value) {
  // NaN and infinities have no JSON form, so they become null rather than text such as "inf".
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Fixed notation without a precision gives the shortest text that round-trips.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  std::string text(buffer, end);
  // For 1.0f to_chars gives "1", which becomes "1.0" here so the number still reads as a float;
  // 0.5f stays "0.5".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string game_status_json(const GameStatus& status) {
  std::string json = "{\"id\":" + to_compact_json(status.id) + ",\"status\":" + to_compact_json(status.status) +
                     ",\"message\":" + (status.message ? to_compact_json(*status.message) : "null") +
                     ",\"progress\":" + (status.progress ? float32_json(*status.progress) : "null") + "}";
  return json;
}

void emit_game_status(App& app, std::string_view id, std::string_view status, std::optional<std::string> message,
                      std::optional<float> progress) {
  // A game is live while it prepares or runs; "exited" and "error" end it.
  const bool live = status == "preparing" || status == "running";
  app.emit_run_state(kGameStatusEvent, id,
                     game_status_json(GameStatus{std::string(id), std::string(status), std::move(message), progress}),
                     live);
}

void emit_game_preparing(App& app, std::string_view id, std::string text, std::optional<float> progress) {
  emit_game_status(app, id, "preparing", std::move(text), progress);
}

std::optional<std::string> exit_code_message(std::int32_t code) {
  if (code == 0) return std::nullopt;
  return "The game closed with exit code " + std::to_string(code) + ". Check the Logs tab.";
}

LogSink game_log_sink(App& app, std::string id) {
  // The id is moved into the lambda, so the sink stays valid after the caller's string is gone;
  // only the app is held by reference.
  return [&app, id = std::move(id)](std::string line) { emit_game_log(app, id, std::move(line)); };
}

// Used where a download's progress lines should not reach the instance's console.
LogSink ignore_progress() {
  return [](std::string) {};
}

}  // namespace korvanta
