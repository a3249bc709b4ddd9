#include "servers/tunnel/tunnel_forwarding.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

namespace korvanta {

namespace {

constexpr std::size_t kCopyBuffer = 8 * 1024;

// Copies until `from` ends its stream, then passes the end on; a failure throws, which stops the
// other direction too.
Task<void> copy_one_way(TcpSocket& from, TcpSocket& to) {
  std::array<char, kCopyBuffer> chunk;
  for (;;) {
    auto [error, count] = co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::eof) break;
    if (error) throw boost::system::system_error(error);
    co_await asio::async_write(to, asio::buffer(chunk.data(), count), asio::use_awaitable);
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
