// Many at once: 20 stand-in servers start together, each prints 10,000 numbered lines and answers
// a console command, while 100 players exchange bytes through one tunnel and the fake relay with
// a local echo server. Everything goes through the command dispatcher as the page drives it.
//
// Reports the lines lost (must be 0) and out of order (must be 0), the commands answered, the
// players whose bytes came back unchanged, the host's open file descriptors and child processes
// before and after (must be equal) and its peak memory. A warm-up round of the same size comes
// first, so that what lives as long as the process (the runtime's threads and loops) counts in
// both figures.
//
// The HTTP client keeps connections to the fake services open for reuse, and how many it holds
// depends on how many requests happened to overlap, which differs from round to round. Those are
// told apart from the other descriptors by their port and judged on their own: a pool
// reuses its connections, so after two rounds it holds no more than one round's requests, while a
// connection leaked per request would pile up past that.

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "bench_app.hpp"
#include "default_routes.hpp"
#include "echo_server.hpp"
#include "fake_relay.hpp"
#include "fake_services.hpp"
#include "main/dispatcher.hpp"
#include "main/shared_states.hpp"
#include "mojang_routes.hpp"
#include "support/invoke.hpp"

using namespace korvanta;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr int kServers = 20;
constexpr int kLinesPerServer = 10'000;
constexpr int kPlayers = 100;
constexpr std::size_t kBytesPerPlayer = 256 * 1024;
constexpr std::string_view kNumberedLine = "[Server thread/INFO]: line ";
constexpr std::string_view kListReply = "[Server thread/INFO]: There are 0 of a max of 20 players online: ";

std::string server_id(int index) { return "load-" + std::to_string(index); }

// Counts, per server, the numbered lines (checking their order), the command's reply and the
// statuses; keeps nothing else, so that the host's memory is what is measured.
class CountingApp : public bench::BenchApp {
 public:
  using BenchApp::BenchApp;

  void emit(std::string_view event, std::string payload) override {
    const Json json = Json::parse(payload);
    const std::string id = json["id"];
    std::lock_guard lock(mutex_);
    Counts& counts = servers_[id];
    if (event == "server-status") {
      counts.statuses.insert(json["status"].get<std::string>());
    } else if (event == "server-log") {
      const std::string line = json["line"];
      if (line.starts_with(kNumberedLine)) {
        if (std::stoi(line.substr(kNumberedLine.size())) != counts.lines + 1) ++counts.out_of_order;
        ++counts.lines;
      } else if (line == kListReply) {
        ++counts.replies;
      }
    }
    changed_.notify_all();
  }

  struct Counts {
    int lines = 0;
    int out_of_order = 0;
    int replies = 0;
    std::set<std::string> statuses;
  };

  // Waits (bounded) until `done` holds for the counts of every server of `ids`.
  bool wait_for_each(const std::vector<std::string>& ids, const std::function<bool(const Counts&)>& done,
                     std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& id : ids)
        if (!done(servers_[id])) return false;
      return true;
    });
  }

  Counts counts(const std::string& id) {
    std::lock_guard lock(mutex_);
    return servers_[id];
  }

  void forget() {
    std::lock_guard lock(mutex_);
    servers_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Counts> servers_;
};

// What each open descriptor refers to, by number.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> open;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // the iterator's own descriptor is closed by the time it is read
    const auto target = std::filesystem::read_symlink(fd.path(), gone);
    if (!gone) open[std::stoi(fd.path().filename())] = target.string();
  }
  return open;
}

// The port of each TCP socket of this process, local and remote, by the socket's inode.
struct SocketPorts {
  int local = 0;
  int remote = 0;
};
std::map<std::string, SocketPorts> tcp_socket_ports() {
  std::map<std::string, SocketPorts> ports;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto port = [](const std::string& address) {
        return static_cast<int>(std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16));
      };
      if (!inode.empty()) ports["socket:[" + inode + "]"] = {port(local), port(remote)};
    }
  }
  return ports;
}

// One snapshot of the descriptors: the HTTP client's kept connections to the fake services (both
// ends live in this process) apart from everything else.
struct Descriptors {
  std::map<int, std::string> others;
  int kept_connections = 0;  // the client's ends
  int kept_ends_served = 0;  // the fake's ends of them
};

Descriptors descriptors(int fake_port) {
  Descriptors snapshot;
  const auto ports = tcp_socket_ports();
  for (const auto& [fd, target] : open_descriptors()) {
    const auto it = ports.find(target);
    if (it != ports.end() && it->second.remote == fake_port) ++snapshot.kept_connections;
    else if (it != ports.end() && it->second.local == fake_port && it->second.remote != 0) ++snapshot.kept_ends_served;
    else snapshot.others[fd] = target;
  }
  return snapshot;
}

int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

// Descriptors in one snapshot and not the other, as "fd -> target" lines.
std::string difference(const std::map<int, std::string>& from, const std::map<int, std::string>& to) {
  std::string lines;
  for (const auto& [fd, target] : to)
    if (const auto it = from.find(fd); it == from.end() || it->second != target)
      lines += "  " + std::to_string(fd) + " -> " + target + "\n";
  return lines;
}

// Processes below this one, children and their children.
int descendants() {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto after_name = line.rfind(')');
    if (after_name == std::string::npos) continue;
    char state;
    int parent;
    if (std::sscanf(line.c_str() + after_name + 1, " %c %d", &state, &parent) == 2)
      children[parent].push_back(std::stoi(name));
  }
  int count = 0;
  std::vector<int> pending{::getpid()};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    for (const int child : children[pid]) {
      ++count;
      pending.push_back(child);
    }
  }
  return count;
}

long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// The 26.3 version file names the stand-in jar; each server folder has it already, so the run
// downloads nothing but the version file.
void prepare(fakes::FakeServices& fakes, const App& app, int servers) {
  fakes.reset();
  Json version = fakes::served_version_file(fakes, "26.3");
  version["downloads"]["server"] = {{"url", fakes.base_url("piston_data") + "/server.jar"}};
  version["javaVersion"]["majorVersion"] = 17;
  fakes.on("GET", "piston_meta", fakes::version_file_path(fakes, "26.3"), fakes::Reply::json(version));
  for (int i = 0; i < servers; ++i) {
    const auto folder = *app.data_home() / kIdentifier / "servers" / server_id(i);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KORVANTA_STANDIN_SERVER_JAR, folder / "server-paper-26.3.jar",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

Json start_args(int index) {
  return Json{{"config",
               {{"id", server_id(index)},
                {"serverType", "paper"},
                {"port", 25565 + index},
                {"memoryMb", 256},
                {"javaPath", "java"},
                {"eulaAccepted", true},
                {"jvmArgs", "-Dstandin.lines=" + std::to_string(kLinesPerServer)}}}};
}

// The bytes a player sends, made afresh chunk by chunk from its seed, so that a hundred players
// hold next to nothing in memory and the figure stays the host's.
class PlayerBytes {
 public:
  explicit PlayerBytes(unsigned seed) : random_(seed) {}
  std::string_view next(std::size_t count) {
    chunk_.resize(count);
    for (char& byte : chunk_) byte = static_cast<char>(random_());
    return chunk_;
  }

 private:
  std::mt19937 random_;
  std::string chunk_;
};

// One player: sends its bytes through the tunnel while reading the echo; true when every byte came
// back unchanged.
bool play(std::uint16_t public_port, unsigned seed) {
  constexpr std::size_t kChunk = 16 * 1024;
  asio::io_context context;
  tcp::socket socket(context);
  boost::system::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), public_port}, error);
  if (error) return false;
  const timeval limit{30, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  auto sending = std::async(std::launch::async, [&] {
    PlayerBytes bytes(seed);
    boost::system::error_code ignored;
    for (std::size_t sent = 0; sent < kBytesPerPlayer && !ignored; sent += kChunk)
      asio::write(socket, asio::buffer(bytes.next(kChunk)), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  });
  PlayerBytes expected(seed);
  std::string echoed(kChunk, '\0');
  bool unchanged = true;
  for (std::size_t received = 0; received < kBytesPerPlayer && unchanged; received += kChunk)
    unchanged = asio::read(socket, asio::buffer(echoed), error) == kChunk && echoed == expected.next(kChunk);
  sending.get();
  return unchanged;
}

struct RoundResult {
  int lines_lost = 0;
  int out_of_order = 0;
  int commands_answered = 0;
  int players_unchanged = 0;
  bool all_stopped = false;
};

// `servers` servers and `players` players at once, then everything stopped again.
RoundResult run_round(testing::CommandHost& host, CountingApp& app, int servers, int players) {
  RoundResult result;
  app.forget();
  std::vector<std::string> ids;
  for (int i = 0; i < servers; ++i) {
    ids.push_back(server_id(i));
    if (auto started = testing::invoke(host, "server_start", start_args(i)); !started)
      std::fprintf(stderr, "%s: %s\n", ids.back().c_str(), started.error().c_str());
  }

  fakes::FakeRelay relay;
  relay.use_as_tunnel_relay();
  fakes::EchoServer echo;
  const auto tunnel = testing::invoke(host, "server_tunnel_start", Json{{"id", ids[0]}, {"port", echo.port()}});
  std::vector<std::future<bool>> playing;
  if (tunnel) {
    for (int i = 0; i < players; ++i)
      playing.push_back(std::async(std::launch::async, play, relay.public_port(), static_cast<unsigned>(i)));
  } else {
    std::fprintf(stderr, "tunnel: %s\n", tunnel.error().c_str());
  }

  app.wait_for_each(ids, [](const CountingApp::Counts& c) { return c.statuses.contains("running"); }, 120s);
  for (const auto& id : ids) (void)testing::invoke(host, "server_command", Json{{"id", id}, {"command", "list"}});
  app.wait_for_each(
      ids, [](const CountingApp::Counts& c) { return c.lines >= kLinesPerServer && c.replies >= 1; }, 120s);
  for (auto& player : playing) result.players_unchanged += player.get() ? 1 : 0;

  (void)testing::invoke(host, "server_tunnel_stop", Json{{"id", ids[0]}});
  for (const auto& id : ids)
    (void)testing::invoke(host, "server_stop", Json{{"id", id}, {"serverType", "paper"}});
  result.all_stopped =
      app.wait_for_each(ids, [](const CountingApp::Counts& c) { return c.statuses.contains("stopped"); }, 120s);
  for (const auto& id : ids) {
    const auto counts = app.counts(id);
    result.lines_lost += kLinesPerServer - counts.lines;
    result.out_of_order += counts.out_of_order;
    result.commands_answered += counts.replies >= 1 ? 1 : 0;
  }
  return result;
}

// Closing is asynchronous at the edges (sockets the relay ends, children being reaped): waits,
// bounded, until the other descriptors are as many as in `expected` again.
Descriptors settled_descriptors(int fake_port, std::size_t expected) {
  auto now = descriptors(fake_port);
  for (int i = 0; i < 100 && now.others.size() != expected; ++i) {
    std::this_thread::sleep_for(50ms);
    now = descriptors(fake_port);
  }
  return now;
}

}  // namespace

int main() {
  auto& fakes = fakes::shared_fakes();
  CountingApp app(fakes.folder() / "load-bench");
  prepare(fakes, app, kServers);
  SharedStates states;
  testing::CommandHost host{app, states};

  const RoundResult warm_up = run_round(host, app, kServers, kPlayers);
  if (!warm_up.all_stopped) {
    std::fprintf(stderr, "the warm-up round did not end\n");
    return 1;
  }
  const int fake_port = port_of(fakes.origin());
  const auto descriptors_before = descriptors(fake_port);
  const int children_before = descendants();

  const std::size_t requests_before = fakes.requests().size();
  const auto began = std::chrono::steady_clock::now();
  const RoundResult load = run_round(host, app, kServers, kPlayers);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t requests_per_round = fakes.requests().size() - requests_before;

  const auto descriptors_after = settled_descriptors(fake_port, descriptors_before.others.size());
  const int children_after = descendants();
  const bool pool_bounded = static_cast<std::size_t>(descriptors_after.kept_connections) <= requests_per_round;
  std::printf("%d servers x %d lines, %d players through one tunnel, %.1f s\n", kServers, kLinesPerServer, kPlayers,
              seconds);
  std::printf("lines lost: %d of %d, out of order: %d\n", load.lines_lost, kServers * kLinesPerServer,
              load.out_of_order);
  std::printf("commands answered: %d of %d, all servers stopped: %s\n", load.commands_answered, kServers,
              load.all_stopped ? "yes" : "no");
  std::printf("players with every byte back unchanged: %d of %d (%zu KiB each)\n", load.players_unchanged, kPlayers,
              kBytesPerPlayer / 1024);
  std::printf("open file descriptors besides kept connections: %zu before, %zu after\n",
              descriptors_before.others.size(), descriptors_after.others.size());
  if (descriptors_after.others.size() != descriptors_before.others.size())
    std::printf("only before:\n%sonly after:\n%s", difference(descriptors_after.others, descriptors_before.others).c_str(),
                difference(descriptors_before.others, descriptors_after.others).c_str());
  std::printf("HTTP connections kept for reuse: %d before, %d after (the fake's ends: %d, %d), "
              "at most %zu (one round's requests)\n",
              descriptors_before.kept_connections, descriptors_after.kept_connections,
              descriptors_before.kept_ends_served, descriptors_after.kept_ends_served, requests_per_round);
  std::printf("child processes: %d before, %d after\n", children_before, children_after);
  std::printf("host peak memory (VmHWM, with the fakes in the same process): %.1f MiB\n", peak_memory_kib() / 1024.0);
  const bool sound = load.lines_lost == 0 && load.out_of_order == 0 && load.commands_answered == kServers &&
                     load.players_unchanged == kPlayers && load.all_stopped &&
                     descriptors_after.others.size() == descriptors_before.others.size() && pool_bounded &&
                     children_after == children_before;
  std::printf("%s\n", sound ? "nothing lost or leaked" : "FAILED: something was lost or leaked");
  return sound ? 0 : 1;
}
