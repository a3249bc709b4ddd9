#include "servers/server_status.hpp"

#include "common/json.hpp"

namespace korvanta {

std::string server_status_json(std::string_view id, std::string_view status,
                               const std::optional<std::string>& message) {
  Json payload = Json::object();
  payload["id"] = id;
  payload["status"] = status;
  payload["message"] = message ? Json(*message) : Json(nullptr);
  return to_compact_json(payload);
}

void emit_server_status(App& app, std::string_view id, std::string_view status,
                        const std::optional<std::string>& message) {
  app.emit(kServerStatusEvent, server_status_json(id, status, message));
}

bool is_proxy_type(std::string_view server_type) { return server_type == "bungeecord" || server_type == "korvanta"; }

LogSink server_log_sink(App& app, std::string id) {
  return [&app, id = std::move(id)](std::string line) { emit_server_log(app, id, std::move(line)); };
}

}  // namespace korvanta
