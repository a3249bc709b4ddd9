/*
 * Hands console lines to the app under the game or server console's events; log_line_json builds
 * the {"id","line"} payload text.
 */
#include "common/log_events.hpp"

#include "common/json.hpp"

namespace korvanta {

std::string log_line_json(std::string_view id, std::string_view line) {
  Json payload = Json::object();
  payload["id"] = id;
  payload["line"] = line;
  return to_compact_json(payload);
}

void emit_game_log(App& app, std::string_view id, std::string line) { app.emit_console_line(kGameConsole, id, line); }

void emit_server_log(App& app, std::string_view id, std::string line) {
  app.emit_console_line(kServerConsole, id, line);
}

// Like emit_server_log, but borrows the line instead of taking an owned string.
void emit_server_log_str(App& app, std::string_view id, std::string_view line) {
  app.emit_console_line(kServerConsole, id, line);
}

}  // namespace korvanta
