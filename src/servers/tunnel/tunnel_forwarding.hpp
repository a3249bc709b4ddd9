#pragma once
// The tasks that carry an open tunnel: one listening on the control connection, and one per
// outside client joining it to the local server.

#include <cstdint>
#include <memory>
#include <string>

#include "common/runtime.hpp"
#include "servers/tunnel/tunnel_connection.hpp"

namespace korvanta {

// What an open tunnel's tasks share, read-only.
struct TunnelSettings {
  std::string local_host = "127.0.0.1";
  std::uint16_t local_port = 0;
  std::string relay_host;
  std::uint16_t relay_port = kTunnelControlPort;
  std::uint16_t public_port = 0;
};

// Starts a connection task for every outside client the relay announces, until the relay closes
// the control connection or sends what cannot be read.
Task<void> tunnel_forward_task(std::shared_ptr<const TunnelSettings> settings, FramedConnection control);

// Takes the announced connection at the relay and copies bytes both ways with the local server.
Task<void> tunnel_proxy_connection(std::shared_ptr<const TunnelSettings> settings, std::string id);

}  // namespace korvanta
