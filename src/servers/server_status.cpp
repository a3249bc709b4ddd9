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
  // A server is live from "preparing" until "stopped" or "error", when its entry is gone.
  const bool live = status != "stopped" && status != "error";
  // A run begins with no share. The run before may have left one: its own end is never sent when
  // this run began while the router was still removing its mapping.
  if (status == "preparing") app.add_run_details(kServerStatusEvent, id, R"({"publicAddress":null})");
  app.emit_run_state(kServerStatusEvent, id, server_status_json(id, status, message), live);
}

void keep_shared_address(App& app, std::string_view id, std::string_view kind, const Json& answer) {
  Json shared = nullptr;
  if (!answer.is_null()) {
    shared = Json::object();
    shared["kind"] = kind;
    shared["address"] = answer.value("address", "");
    shared["warning"] = answer.value("warning", Json(nullptr));
  }
  Json details = Json::object();
  details["publicAddress"] = std::move(shared);
  app.add_run_details(kServerStatusEvent, id, to_compact_json(details));
}

bool is_proxy_type(std::string_view server_type) { return server_type == "bungeecord" || server_type == "korvanta"; }

LogSink server_log_sink(App& app, std::string id) {
  return [&app, id = std::move(id)](std::string line) { emit_server_log(app, id, std::move(line)); };
}

}  // namespace korvanta
