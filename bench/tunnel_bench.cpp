// Forwarding throughput of a tunnel: bytes from an outside client through the fake relay on
// 127.0.0.1 and the host's forwarding to a local sink, against the same bytes sent to the sink
// directly. Prints both throughputs and their ratio, each the best of a few rounds.

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_future.hpp>

#include "fake_relay.hpp"
#include "servers/servers_state.hpp"
#include "servers/tunnel/tunnel_commands.hpp"

using namespace korvanta;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kBytesPerRound = 512u << 20;
constexpr int kRounds = 3;

// Counts what each connection sends and, at its end, answers with one byte.
asio::awaitable<void> sink(tcp::socket socket) {
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error) break;
  }
  co_await asio::async_write(socket, asio::buffer("!", 1), asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_sinks(tcp::acceptor& acceptor) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), sink(std::move(socket)), asio::detached);
  }
}

// Seconds to send the round's bytes to the port and hear that all arrived.
double send_round(std::uint16_t port) {
  asio::io_context context;
  tcp::socket socket(context);
  const auto begin = std::chrono::steady_clock::now();
  socket.connect({asio::ip::address_v4::loopback(), port});
  static const std::string block(64 * 1024, 'k');
  for (std::size_t sent = 0; sent < kBytesPerRound; sent += block.size()) asio::write(socket, asio::buffer(block));
  socket.shutdown(tcp::socket::shutdown_send);
  char done;
  asio::read(socket, asio::buffer(&done, 1));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double best_mib_per_second(std::uint16_t port) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round)
    best = std::max(best, static_cast<double>(kBytesPerRound) / (1 << 20) / send_round(port));
  return best;
}

Task<void> add_entry(Servers& servers) {
  auto table = co_await servers.servers.lock();
  (*table)["bench"];
}

}  // namespace

int main() {
  asio::io_context sink_context;
  tcp::acceptor acceptor(sink_context, {asio::ip::address_v4::loopback(), 0});
  asio::co_spawn(sink_context, accept_sinks(acceptor), asio::detached);
  std::thread sink_thread([&] { sink_context.run(); });
  const auto sink_port = acceptor.local_endpoint().port();

  fakes::FakeRelay relay;
  relay.use_as_tunnel_relay();
  Servers servers;
  asio::co_spawn(runtime(), add_entry(servers), asio::use_future).get();
  auto opened = asio::co_spawn(runtime(), server_tunnel_start(servers, "bench", sink_port), asio::use_future).get();
  if (!opened) {
    std::fprintf(stderr, "tunnel: %s\n", opened.error().c_str());
    return 1;
  }

  const double direct = best_mib_per_second(sink_port);
  const double tunnel = best_mib_per_second(relay.public_port());
  std::printf("direct loopback copy: %.0f MiB/s\n", direct);
  std::printf("through the tunnel:   %.0f MiB/s\n", tunnel);
  std::printf("ratio: %.2fx (target 0.8x)\n", tunnel / direct);

  sink_context.stop();
  sink_thread.join();
  return 0;
}
