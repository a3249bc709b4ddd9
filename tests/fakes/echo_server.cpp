/*
 * Runs a TCP echo server on a loopback port the system picks, on one background thread. An accept
 * coroutine spawns one echo coroutine per connection. The destructor stops the io_context and
 * joins the thread.
 */
#include "echo_server.hpp"

#include <array>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace korvanta::fakes {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct EchoServer::State {
  asio::io_context context;
  // Port 0 lets the system choose a free port, which port() reads back.
  tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::thread thread;
};

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> echo(tcp::socket socket) {
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), kNoThrow);
    // End of file, meaning the client ended its side, also lands here, and our sending side is
    // then half-closed.
    if (error) break;
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(chunk.data(), count), kNoThrow);
    if (write_error) co_return;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), echo(std::move(socket)), asio::detached);
  }
}

}  // namespace

EchoServer::EchoServer() : state_(std::make_unique<State>()) {
  asio::co_spawn(state_->context, accept_loop(state_->acceptor), asio::detached);
  // The thread holds a raw State pointer; that is enough because the destructor stops and joins it
  // before state_ is freed.
  state_->thread = std::thread([state = state_.get()] { state->context.run(); });
}

EchoServer::~EchoServer() {
  state_->context.stop();
  state_->thread.join();
}

std::uint16_t EchoServer::port() const { return state_->acceptor.local_endpoint().port(); }

}  // namespace korvanta::fakes
