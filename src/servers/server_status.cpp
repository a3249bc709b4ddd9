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

namespace {

void emit_share(App& app, std::string_view id, Json members) {
  members["id"] = id;
  app.emit_run_detail(kServerStatusEvent, kServerShareEvent, id, to_compact_json(members));
}

}  // namespace

void emit_server_status(App& app, std::string_view id, std::string_view status,
                        const std::optional<std::string>& message) {
  // A server is live from "preparing" until "stopped" or "error", when its entry is gone.
  const bool live = status != "stopped" && status != "error";
  app.emit_run_state(kServerStatusEvent, id, server_status_json(id, status, message), live);
  // A run begins with no share. The run before may have left one: its own end is never sent when
  // this run began while the router was still removing its mapping.
  if (status == "preparing") emit_share(app, id, {{"pending", nullptr}, {"publicAddress", nullptr}, {"error", nullptr}});
}

void emit_share_pending(App& app, std::string_view id, std::string_view action) {
  emit_share(app, id, {{"pending", action}, {"error", nullptr}});
}

void emit_shared_address(App& app, std::string_view id, std::string_view kind, const Json& answer) {
  Json shared = nullptr;
  if (!answer.is_null()) {
    shared = Json::object();
    shared["kind"] = kind;
    shared["address"] = answer.value("address", "");
    shared["warning"] = answer.value("warning", Json(nullptr));
  }
  emit_share(app, id, {{"pending", nullptr}, {"publicAddress", std::move(shared)}});
}

void emit_share_settled(App& app, std::string_view id, const CommandResult& result) {
  emit_share(app, id, {{"pending", nullptr}, {"error", result ? Json(nullptr) : Json(result.error())}});
}

bool is_proxy_type(std::string_view server_type) { return server_type == "bungeecord" || server_type == "korvanta"; }

LogSink server_log_sink(App& app, std::string id) {
  return [&app, id = std::move(id)](std::string line) { emit_server_log(app, id, std::move(line)); };
}

}  // namespace korvanta
