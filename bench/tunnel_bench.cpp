// Forwarding throughput of a tunnel: bytes from an outside client through the fake relay on
// 127.0.0.1 and the host's forwarding to a local sink, against the same bytes sent to the sink
// directly, in alternating rounds. Prints both throughputs (the best round of each), the CPU time
// the host's own threads spent per GiB forwarded, and, last, the ratio.

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_app.hpp"
#include "fake_relay.hpp"
#include "servers/servers_state.hpp"
#include "servers/tunnel/tunnel_commands.hpp"

using namespace korvanta;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kBytesPerRound = 512u << 20;
constexpr int kRounds = 5;

// CPU seconds spent so far by the host's threads: all but the sender's and the sink's (`bench`)
// and the fake relay's.
double host_cpu_seconds(const std::set<pid_t>& bench) {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (bench.contains(std::stoi(task.path().filename())) || name == "fake relay") continue;
    long long on_cpu_ns = 0;
    std::ifstream(task.path() / "schedstat") >> on_cpu_ns;
    total += static_cast<double>(on_cpu_ns) / 1e9;
  }
  return total;
}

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

double mib_per_second(double seconds) { return static_cast<double>(kBytesPerRound) / (1 << 20) / seconds; }

Task<void> add_entry(Servers& servers) {
  auto table = co_await servers.servers.lock();
  (*table)["bench"];
}

}  // namespace

int main() {
  asio::io_context sink_context;
  tcp::acceptor acceptor(sink_context, {asio::ip::address_v4::loopback(), 0});
  asio::co_spawn(sink_context, accept_sinks(acceptor), asio::detached);
  std::promise<pid_t> sink_thread_id;
  std::thread sink_thread([&] {
    sink_thread_id.set_value(::gettid());
    sink_context.run();
  });
  const std::set<pid_t> bench{::gettid(), sink_thread_id.get_future().get()};
  const auto sink_port = acceptor.local_endpoint().port();

  fakes::FakeRelay relay;
  relay.use_as_tunnel_relay();
  Servers servers;
  asio::co_spawn(runtime(), add_entry(servers), asio::use_future).get();
  // The tunnel sends no events; the command keeps its address through the app.
  struct Quiet : bench::BenchApp {
    using BenchApp::BenchApp;
    void emit(std::string_view, std::string) override {}
  } app(std::filesystem::temp_directory_path());
  auto opened =
      asio::co_spawn(runtime(), server_tunnel_start(app, servers, "bench", sink_port), asio::use_future).get();
  if (!opened) {
    std::fprintf(stderr, "tunnel: %s\n", opened.error().c_str());
    return 1;
  }

  double direct = 0, tunnel = 0, host_cpu = 0;
  for (int round = 0; round < kRounds; ++round) {
    direct = std::max(direct, mib_per_second(send_round(sink_port)));
    const double cpu_before = host_cpu_seconds(bench);
    tunnel = std::max(tunnel, mib_per_second(send_round(relay.public_port())));
    host_cpu += host_cpu_seconds(bench) - cpu_before;
  }
  const double gib_forwarded = static_cast<double>(kBytesPerRound) * kRounds / (1u << 30);
  std::printf("direct loopback copy: %.0f MiB/s\n", direct);
  std::printf("through the tunnel:   %.0f MiB/s\n", tunnel);
  std::printf("host CPU: %.2f s per GiB forwarded (target at most 4)\n", host_cpu / gib_forwarded);
  std::printf("ratio: %.2fx (target at least 0.33x)\n", tunnel / direct);

  sink_context.stop();
  sink_thread.join();
  return 0;
}
