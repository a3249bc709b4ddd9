#pragma once
// What every part of the server host shares: the "server-status" event, the proxy test and the
// console sink of one server.

#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/command.hpp"
#include "common/json.hpp"
#include "common/log_events.hpp"

namespace korvanta {


// The ServerStatus payload: {"id":...,"status":...,"message":... or null}.
std::string server_status_json(std::string_view id, std::string_view status,
                               const std::optional<std::string>& message);

void emit_server_status(App& app, std::string_view id, std::string_view status,
                        const std::optional<std::string>& message = std::nullopt);

// A server's share, a detail of its run sent as its own event and kept with the run for a page that
// loads afresh: {"id", "pending": "upnp", "tunnel", "stop" or null, "publicAddress": {kind,
// address, warning} or null, "error": the last request's failure or null}.
inline constexpr std::string_view kServerShareEvent = "server-share";

// A share request of server `id` (`action` "upnp", "tunnel" or "stop") is under way.
void emit_share_pending(App& app, std::string_view id, std::string_view action);
// The public address a share of server `id` opened (`kind` "upnp" or "tunnel", `answer` the
// command's {address, warning}), or none when `answer` is null: the share is no longer pending.
void emit_shared_address(App& app, std::string_view id, std::string_view kind, const Json& answer);
// The share request of server `id` ended; a failure is kept as the share's error.
void emit_share_settled(App& app, std::string_view id, const CommandResult& result);

// The two proxies: no EULA, stopped with "end", no game configuration files.
bool is_proxy_type(std::string_view server_type);

// Hands every line unchanged to the server's console.
LogSink server_log_sink(App& app, std::string id);

}  // namespace korvanta
