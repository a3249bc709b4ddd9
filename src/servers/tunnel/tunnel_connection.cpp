#include "servers/tunnel/tunnel_connection.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstring>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace korvanta {

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
using Endpoints = std::vector<asio::ip::tcp::endpoint>;
using Clock = std::chrono::steady_clock;

// Blocking: the system's name lookup, which may wait on a silent name server far past any limit.
Endpoints look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  Endpoints endpoints;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return endpoints;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    if (at->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

// The addresses of `host` by `deadline`: an address as it is, a name through the system's lookup,
// which is left to finish in the background when the deadline comes first.
Task<Endpoints> resolve_by(std::string host, std::uint16_t port, Clock::time_point deadline) {
  boost::system::error_code not_an_address;
  const auto address = asio::ip::make_address(host, not_an_address);
  if (!not_an_address) co_return Endpoints{{address, port}};
  auto lookup = [host, port] { return look_up(host, port); };
  auto found = co_await run_blocking_within(deadline - Clock::now(), std::move(lookup));
  co_return found.value_or(Endpoints{});
}

}  // namespace

Task<Result<TcpSocket>> tunnel_connect(std::string host, std::uint16_t port) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = Clock::now() + kTunnelNetworkTimeout;
  const auto failure = [&] { return std::unexpected("could not connect to " + host + ":" + std::to_string(port)); };
  const Endpoints endpoints = co_await resolve_by(host, port, deadline);
  if (endpoints.empty()) co_return failure();
  // On the caller's executor: a task on a one-thread loop keeps its sockets on that thread.
  TcpSocket socket(co_await asio::this_coro::executor);
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto connecting = asio::async_connect(socket, endpoints, kNoThrow);
  auto waiting = timer.async_wait(kNoThrow);
  auto outcome = co_await (std::move(connecting) || std::move(waiting));
  if (outcome.index() != 0 || std::get<0>(std::get<0>(outcome))) co_return failure();
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

FramedConnection tunnel_framed(TcpSocket socket) {
  FramedConnection connection{std::move(socket), {}, false};
  connection.buffered.reserve(kTunnelReadBuffer);
  return connection;
}

Task<Result<>> tunnel_send(FramedConnection& connection, TunnelClientMessage message) {
  std::string frame = encode_client_message(message);
  frame.push_back('\0');
  auto [error, written] = co_await asio::async_write(connection.socket, asio::buffer(frame), kNoThrow);
  if (error) co_return std::unexpected(error.message());
  co_return Result<>();
}

Task<Result<std::optional<TunnelServerMessage>>> tunnel_recv(FramedConnection& connection) {
  std::string frame;
  for (;;) {
    const FrameScan scan = take_frame(connection.buffered, frame);
    if (scan == FrameScan::complete) break;
    if (scan == FrameScan::too_long) co_return std::unexpected(std::string(kFrameErrorText));
    if (connection.ended) co_return std::nullopt;
    std::array<char, kTunnelReadBuffer> chunk;
    auto [error, count] = co_await connection.socket.async_read_some(asio::buffer(chunk), kNoThrow);
    if (error == asio::error::eof) {
      // A socket is not asked again after its end: the end is not reported twice.
      connection.ended = true;
      if (connection.buffered.empty()) co_return std::nullopt;
      // What is left without a NUL is one last frame.
      frame = std::exchange(connection.buffered, {});
      break;
    }
    if (error) co_return std::unexpected(std::string(kFrameErrorText));
    connection.buffered.append(chunk.data(), count);
  }
  TunnelServerMessage message;
  switch (parse_server_message(frame, message)) {
    case ParsedFrame::message:
      co_return message;
    case ParsedFrame::none:
      co_return std::nullopt;
    case ParsedFrame::invalid:
      break;
  }
  co_return std::unexpected(std::string(kParseErrorText));
}

Task<Result<std::optional<TunnelServerMessage>>> tunnel_recv_timeout(FramedConnection& connection) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, kTunnelNetworkTimeout);
  auto receiving = tunnel_recv(connection);
  auto waiting = timer.async_wait(kNoThrow);
  auto outcome = co_await (std::move(receiving) || std::move(waiting));
  if (outcome.index() != 0) co_return std::unexpected(std::string("timed out waiting for initial message"));
  co_return std::get<0>(std::move(outcome));
}

Task<Result<OpenedTunnel>> tunnel_open(std::string relay_host, std::uint16_t relay_port) {
  auto socket = co_await tunnel_connect(relay_host, relay_port);
  if (!socket) co_return std::unexpected(socket.error());
  FramedConnection control = tunnel_framed(std::move(*socket));
  // Named: g++ 12 destroys temporaries of a co_await expression twice.
  TunnelClientMessage hello{TunnelClientMessage::Kind::hello, 0, {}};
  auto sent = co_await tunnel_send(control, std::move(hello));
  if (!sent) co_return std::unexpected(sent.error());
  auto reply = co_await tunnel_recv_timeout(control);
  if (!reply) co_return std::unexpected(reply.error());
  if (!*reply) co_return std::unexpected(std::string("unexpected EOF"));
  using Kind = TunnelServerMessage::Kind;
  switch ((*reply)->kind) {
    case Kind::hello:
      co_return OpenedTunnel{std::move(control), (*reply)->port};
    case Kind::challenge:
      co_return std::unexpected(std::string("server requires authentication, but no client secret was provided"));
    case Kind::error:
      co_return std::unexpected("server error: " + (*reply)->text);
    case Kind::heartbeat:
    case Kind::connection:
      break;
  }
  co_return std::unexpected(std::string("unexpected initial non-hello message"));
}

}  // namespace korvanta
