/*
 * Opens and closes public tunnels for a running server. tunnel_relay reads the relay address from
 * the endpoint table. server_tunnel_start notes the server's current run, opens the tunnel with
 * the table unlocked, and spawns the forwarding task. It then locks the table again and attaches
 * the task only if that same run is still current. The registered commands send a pending share
 * event before start or stop and a settled event after, whatever the result.
 */
#include "servers/tunnel/tunnel_commands.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>

#include "common/endpoints.hpp"
#include "servers/server_status.hpp"
#include "servers/tunnel/tunnel_forwarding.hpp"

namespace korvanta {

namespace {

// Five digits at most keeps stoul from overflowing; "99999" passes here and is then refused by the
// 65535 check.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

TunnelRelay tunnel_relay() {
  // The table holds "tcp://host[:port]"; tests point it at a relay on 127.0.0.1.
  std::string_view address = endpoint("tunnel_relay");
  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos)
    address.remove_prefix(scheme_end + 3);
  TunnelRelay relay{std::string(address), kTunnelControlPort};
  const auto colon = address.rfind(':');
  if (colon != std::string_view::npos && all_digits(address.substr(colon + 1))) {
    const unsigned long port = std::stoul(std::string(address.substr(colon + 1)));
    if (port <= 65535) {
      relay.port = static_cast<std::uint16_t>(port);
      relay.host = std::string(address.substr(0, colon));
    }
  }
  if (relay.host.size() > 2 && relay.host.front() == '[' && relay.host.back() == ']')
    relay.host = relay.host.substr(1, relay.host.size() - 2);
  return relay;
}

Task<CommandResult> server_tunnel_start(App& app, Servers& servers, std::string id, std::uint16_t port) {
  // Only the run number is taken under the lock. The lock is released before the network wait, so
  // other commands can use the table meanwhile.
  std::optional<std::uint64_t> run;
  {
    auto table = co_await servers.servers.lock();
    run = table->run_of(id);
  }
  if (!run) co_return std::unexpected(std::string("Start the server first."));
  const TunnelRelay relay = tunnel_relay();
  auto opened = co_await tunnel_open(relay.host, relay.port);
  if (!opened) co_return std::unexpected("Couldn't open a tunnel through " + relay.host + ": " + opened.error());
  auto settings = std::make_shared<TunnelSettings>();
  settings->local_port = port;
  settings->relay_host = relay.host;
  settings->relay_port = relay.port;
  settings->public_port = opened->public_port;
  // Spawned before the table is locked again, so the handle exists to be aborted if the run has
  // ended by then.
  TaskHandle task = spawn(tunnel_forward_task(settings, std::move(opened->control)));
  Json answer = Json::object();
  // Relay host h and public port 40123 give "h:40123".
  answer["address"] = relay.host + ":" + std::to_string(settings->public_port);
  answer["warning"] = nullptr;
  {
    auto table = co_await servers.servers.lock();
    // A newer run of the server keeps its own tunnel, if any: this one was asked for an older run.
    ServerEntry* entry = table->entry_of_run(id, *run);
    if (!entry) {
      task.abort();
      co_return std::unexpected(std::string("The server stopped."));
    }
    // Starting twice replaces the first tunnel.
    if (auto older = std::exchange(entry->tunnel_task, task)) older->abort();
    // Sent while the lock is held, so it stays ordered with the stop command's clearing event,
    // which is also sent under the lock.
    emit_shared_address(app, id, "tunnel", answer);
  }
  co_return answer;
}

Task<CommandResult> server_tunnel_stop(App& app, Servers& servers, std::string id) {
  // Stopping always succeeds with null, even with no entry or no tunnel. The clearing event is
  // sent only when a tunnel task was actually aborted.
  auto table = co_await servers.servers.lock();
  if (const auto it = table->find(id); it != table->end()) {
    if (auto task = std::exchange(it->second.tunnel_task, std::nullopt)) {
      task->abort();
      emit_shared_address(app, id, "tunnel", nullptr);
    }
  }
  co_return Json(nullptr);
}

void add_tunnel_commands(CommandTable& table, Servers& servers) {
  // A bad "id" or "port" returns before any event. Otherwise the share shows the request as
  // pending until the settled event records its outcome.
  table["server_tunnel_start"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    auto port = args.number<std::uint16_t>("port");
    if (!port) co_return std::unexpected(port.error());
    emit_share_pending(app, *id, "tunnel");
    auto result = co_await server_tunnel_start(app, servers, *id, *port);
    emit_share_settled(app, *id, result);
    co_return result;
  })};
  table["server_tunnel_stop"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    emit_share_pending(app, *id, "stop");
    auto result = co_await server_tunnel_stop(app, servers, *id);
    emit_share_settled(app, *id, result);
    co_return result;
  })};
}

}  // namespace korvanta
