#pragma once
// Sharing a running server through the public tunnel relay.

#include <cstdint>
#include <string>

#include "common/command.hpp"
#include "servers/servers_state.hpp"

namespace korvanta {

// The relay every tunnel goes to: its host and control port.
struct TunnelRelay {
  std::string host;
  std::uint16_t port;
};
TunnelRelay tunnel_relay();

// Both send the server's share as it changes (emit_shared_address); the commands of the table
// also say it pending while it runs, and its failure.
Task<CommandResult> server_tunnel_start(App& app, Servers& servers, std::string id, std::uint16_t port);
Task<CommandResult> server_tunnel_stop(App& app, Servers& servers, std::string id);

void add_tunnel_commands(CommandTable& table, Servers& servers);

}  // namespace korvanta
