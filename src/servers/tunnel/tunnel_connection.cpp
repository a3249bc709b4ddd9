/*
 * Opens and drives connections to the relay. tunnel_connect resolves and connects within
 * kTunnelNetworkTimeout, and tunnel_framed gives the socket a read buffer. tunnel_send and
 * tunnel_recv then write and read NUL-ended frames through that buffer. Bytes read past one frame
 * stay in FramedConnection::buffered for the next tunnel_recv, so every read on a socket must go
 * through the same FramedConnection. tunnel_open chains these steps: connect, send hello, wait for
 * one reply within the time limit, and turn that reply into a public port or an error text.
 */
#include "servers/tunnel/tunnel_connection.hpp"

#include <array>
#include <chrono>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "common/name_lookup.hpp"

// g++ 12 mistakes the release of a coroutine frame, which Asio allocates and frees with its own
// recycling operators, for a mismatched new and delete once it inlines it into this file's readers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvanta {

namespace {

// Hands back the error code in a tuple instead of throwing, so each failure is checked by hand and
// becomes a Result.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// The error code of resolving and connecting; raced against the deadline by the caller.
Task<boost::system::error_code> connect_any(TcpSocket& socket, std::string host, std::uint16_t port,
                                            std::chrono::steady_clock::time_point deadline) {
  const auto endpoints = co_await resolve_by(host, port, deadline);
  // Whatever reason the lookup gave no endpoints, it is reported as host_not_found, so the caller
  // sees one shape of error.
  if (endpoints.empty()) co_return asio::error::host_not_found;
  auto [error, endpoint] = co_await asio::async_connect(socket, endpoints, kNoThrow);
  co_return error;
}

}  // namespace

Task<Result<TcpSocket>> tunnel_connect(std::string host, std::uint16_t port) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = std::chrono::steady_clock::now() + kTunnelNetworkTimeout;
  // On the caller's executor: a task on a one-thread loop keeps its sockets on that thread.
  TcpSocket socket(co_await asio::this_coro::executor);
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto connecting = connect_any(socket, host, port, deadline);
  auto waiting = timer.async_wait(kNoThrow);
  // The || race gives index 0 when the connect finished first, carrying its error code, and index
  // 1 when the deadline came first.
  auto outcome = co_await (std::move(connecting) || std::move(waiting));
  // A timeout and a connect error give the same text, so callers cannot tell them apart.
  if (outcome.index() != 0 || std::get<0>(outcome))
    co_return std::unexpected("could not connect to " + host + ":" + std::to_string(port));
  boost::system::error_code ignored;
  // Sends small frames at once instead of holding them back; a failure to set the option does not
  // fail the connection.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

FramedConnection tunnel_framed(TcpSocket socket) {
  FramedConnection connection{std::move(socket), {}, false};
  // Reserving room up front avoids growing the buffer while chunks of up to kTunnelReadBuffer
  // bytes are appended.
  connection.buffered.reserve(kTunnelReadBuffer);
  return connection;
}

Task<Result<>> tunnel_send(FramedConnection& connection, TunnelClientMessage message) {
  std::string frame = encode_client_message(message);
  // The NUL ends the frame on the wire; encode_client_message leaves it out.
  frame.push_back('\0');
  auto [error, written] = co_await asio::async_write(connection.socket, asio::buffer(frame), kNoThrow);
  if (error) co_return std::unexpected(error.message());
  co_return Result<>();
}

Task<Result<std::optional<TunnelServerMessage>>> tunnel_recv(FramedConnection& connection) {
  std::string frame;
  for (;;) {
    // Buffered bytes are tried first, so a frame that arrived with an earlier chunk is returned
    // without reading the socket.
    const FrameScan scan = take_frame(connection.buffered, frame);
    if (scan == FrameScan::complete) break;
    // More than kTunnelMaxFrameLength bytes without a NUL ends the read with an error instead of
    // reading further.
    if (scan == FrameScan::too_long) co_return std::unexpected(std::string(kFrameErrorText));
    // After the end, the leftovers were already handed out as the last frame, so the buffer is
    // empty and only none remains.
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
  // A literal null frame gives an empty optional, the same shape as the end of the stream;
  // tunnel_forward_task stops on either.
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
  // The timer starts before the receive, so the limit covers the whole wait, including several
  // partial reads.
  asio::steady_timer timer(co_await asio::this_coro::executor, kTunnelNetworkTimeout);
  auto receiving = tunnel_recv(connection);
  auto waiting = timer.async_wait(kNoThrow);
  auto outcome = co_await (std::move(receiving) || std::move(waiting));
  // Only the deadline winning the race is reported as a timeout; a receive error is passed through
  // unchanged.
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
  // An end of stream or a null frame before any reply both read as unexpected EOF.
  if (!*reply) co_return std::unexpected(std::string("unexpected EOF"));
  using Kind = TunnelServerMessage::Kind;
  switch ((*reply)->kind) {
    case Kind::hello:
      // The control connection moves into the result together with any bytes buffered past the
      // hello, so later tunnel_recv calls still see them.
      co_return OpenedTunnel{std::move(control), (*reply)->port};
    case Kind::challenge:
      // This client never sends a secret, so a challenge always ends the attempt.
      co_return std::unexpected(std::string("server requires authentication, but no client secret was provided"));
    case Kind::error:
      co_return std::unexpected("server error: " + (*reply)->text);
    case Kind::heartbeat:
    // A heartbeat or connection before hello falls through to the generic error below.
    case Kind::connection:
      break;
  }
  co_return std::unexpected(std::string("unexpected initial non-hello message"));
}

}  // namespace korvanta
