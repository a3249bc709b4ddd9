#pragma once
// Connections to the relay: connecting with a time limit, and reading and writing frames.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "servers/tunnel/tunnel_messages.hpp"

namespace korvanta {

using TcpSocket = asio::ip::tcp::socket;

// A connection with the bytes read past the last frame taken.
struct FramedConnection {
  TcpSocket socket;
  std::string buffered;
  bool ended = false;  // the peer has ended its stream
};

// Connects to a host name or address within the network time limit. Every failure reads
// "could not connect to host:port".
Task<Result<TcpSocket>> tunnel_connect(std::string host, std::uint16_t port);

FramedConnection tunnel_framed(TcpSocket socket);

// Writes one frame; a failure is the connection's own error text.
Task<Result<>> tunnel_send(FramedConnection& connection, TunnelClientMessage message);

// The next message, or none at the end of the connection or for a null frame.
Task<Result<std::optional<TunnelServerMessage>>> tunnel_recv(FramedConnection& connection);

// tunnel_recv within the network time limit.
Task<Result<std::optional<TunnelServerMessage>>> tunnel_recv_timeout(FramedConnection& connection);

struct OpenedTunnel {
  FramedConnection control;
  std::uint16_t public_port;
};

// Says hello on a new control connection and reads the relay's answer: the public port, or the
// reason there is none.
Task<Result<OpenedTunnel>> tunnel_open(std::string relay_host, std::uint16_t relay_port);

}  // namespace korvanta
