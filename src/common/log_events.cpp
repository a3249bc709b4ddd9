#include "common/log_events.hpp"

#include "common/json.hpp"

namespace korvanta {

std::string log_line_json(std::string_view id, std::string_view line) {
  Json payload = Json::object();
  payload["id"] = id;
  payload["line"] = line;
  return to_compact_json(payload);
}

void emit_log_event(App& app, std::string_view event, std::string_view id, std::string_view line) {
  app.emit(event, log_line_json(id, line));
}

void emit_game_log(App& app, std::string_view id, std::string line) { emit_log_event(app, kGameLogEvent, id, line); }

void emit_server_log(App& app, std::string_view id, std::string line) {
  emit_log_event(app, kServerLogEvent, id, line);
}

void emit_server_log_str(App& app, std::string_view id, std::string_view line) {
  emit_log_event(app, kServerLogEvent, id, line);
}

}  // namespace korvanta
