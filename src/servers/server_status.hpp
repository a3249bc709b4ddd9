#pragma once
// What every part of the server host shares: the "server-status" event, the proxy test and the
// console sink of one server.

#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/log_events.hpp"

namespace korvanta {

inline constexpr std::string_view kServerStatusEvent = "server-status";

// The ServerStatus payload: {"id":...,"status":...,"message":... or null}.
std::string server_status_json(std::string_view id, std::string_view status,
                               const std::optional<std::string>& message);

void emit_server_status(App& app, std::string_view id, std::string_view status,
                        const std::optional<std::string>& message = std::nullopt);

// Keeps the public address a share of server `id` answered (`kind` "upnp" or "tunnel", `answer` the
// command's {address, warning}) with the server's state, for a page that loads afresh; a null
// `answer` forgets it. The page learns a share from the command's answer, never from an event.
void keep_shared_address(App& app, std::string_view id, std::string_view kind, const Json& answer);

// The two proxies: no EULA, stopped with "end", no game configuration files.
bool is_proxy_type(std::string_view server_type);

// Hands every line unchanged to the server's console.
LogSink server_log_sink(App& app, std::string id);

}  // namespace korvanta
