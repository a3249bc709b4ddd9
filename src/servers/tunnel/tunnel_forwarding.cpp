#include "servers/tunnel/tunnel_forwarding.hpp"

#include <array>
#include <span>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

namespace korvanta {

namespace {

constexpr std::size_t kCopyBuffer = 8 * 1024;
// A busy direction lets the thread's other work (its other direction, other players) run after
// this many chunks in a row.
constexpr unsigned kChunksBetweenTurns = 16;

// Each socket call is tried at once and waits for the socket only when it has nothing to read or no
// room to write: a busy tunnel then costs a system call per chunk and side, not also a trip through
// the event loop each. A failure throws; the end of the stream gives 0.
Task<std::size_t> read_some_now(TcpSocket& from, std::span<char> into) {
  for (;;) {
    boost::system::error_code error;
    const std::size_t count = from.read_some(asio::buffer(into.data(), into.size()), error);
    if (error == asio::error::eof) co_return 0;
    if (error != asio::error::would_block) {
      if (error) throw boost::system::system_error(error);
      co_return count;
    }
    co_await from.async_wait(TcpSocket::wait_read, asio::use_awaitable);
  }
}

Task<void> write_all_now(TcpSocket& to, std::span<const char> bytes) {
  while (!bytes.empty()) {
    boost::system::error_code error;
    const std::size_t count = to.write_some(asio::buffer(bytes.data(), bytes.size()), error);
    if (error == asio::error::would_block) {
      co_await to.async_wait(TcpSocket::wait_write, asio::use_awaitable);
      continue;
    }
    if (error) throw boost::system::system_error(error);
    bytes = bytes.subspan(count);
  }
}

// Copies until `from` ends its stream, then passes the end on; a failure throws, which stops the
// other direction too.
Task<void> copy_one_way(TcpSocket& from, TcpSocket& to) {
  from.non_blocking(true);
  to.non_blocking(true);
  std::array<char, kCopyBuffer> chunk;
  for (unsigned chunks = 1;; ++chunks) {
    if (chunks % kChunksBetweenTurns == 0) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    const std::size_t count = co_await read_some_now(from, chunk);
    if (count == 0) break;
    co_await write_all_now(to, std::span(chunk).first(count));
  }
  // A peer already gone shows in the other direction's own reads and writes.
  boost::system::error_code ignored;
  to.shutdown(TcpSocket::shutdown_send, ignored);
}

}  // namespace

Task<void> tunnel_forward_task(std::shared_ptr<const TunnelSettings> settings, FramedConnection control) {
  for (;;) {
    auto message = co_await tunnel_recv(control);
    if (!message || !*message) break;
    // Each joined pair of connections is copied on one thread; see spawn_on_io_thread.
    if ((*message)->kind == TunnelServerMessage::Kind::connection)
      spawn_on_io_thread(tunnel_proxy_connection(settings, std::move((*message)->text)));
  }
  // The control connection closes with the task.
}

Task<void> tunnel_proxy_connection(std::shared_ptr<const TunnelSettings> settings, std::string id) {
  using namespace asio::experimental::awaitable_operators;
  auto relay_socket = co_await tunnel_connect(settings->relay_host, settings->relay_port);
  if (!relay_socket) co_return;
  FramedConnection relay = tunnel_framed(std::move(*relay_socket));
  TunnelClientMessage accept{TunnelClientMessage::Kind::accept, 0, std::move(id)};
  if (!co_await tunnel_send(relay, std::move(accept))) co_return;
  auto local = co_await tunnel_connect(settings->local_host, settings->local_port);
  if (!local) co_return;
  if (!relay.buffered.empty()) co_await asio::async_write(*local, asio::buffer(relay.buffered), asio::use_awaitable);
  auto upstream = copy_one_way(relay.socket, *local);
  auto downstream = copy_one_way(*local, relay.socket);
  co_await (std::move(upstream) && std::move(downstream));
}

}  // namespace korvanta
