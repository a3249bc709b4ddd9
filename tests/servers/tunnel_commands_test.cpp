// Sharing a server through a fake relay on 127.0.0.1, driven through the dispatcher.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "common/command.hpp"
#include "common/endpoints.hpp"
#include "echo_server.hpp"
#include "fake_relay.hpp"
#include "servers/tunnel/tunnel_messages.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using fakes::FakeRelay;
using testing::invoke;
namespace ip = boost::asio::ip;

Task<void> add_entry(Servers& servers, std::string id) {
  auto table = co_await servers.servers.lock();
  table->begin_run(id);
}

Task<bool> has_tunnel_task(Servers& servers, std::string id) {
  auto table = co_await servers.servers.lock();
  const auto it = table->find(id);
  co_return it != table->end() && it->second.tunnel_task.has_value();
}

// An outside client at the relay's public port; every read gives up after 5 seconds.
class Player {
 public:
  explicit Player(std::uint16_t port) {
    socket_.connect({ip::address_v4::loopback(), port});
    const timeval limit{5, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  void end() { socket_.shutdown(ip::tcp::socket::shutdown_send); }
  std::string read(std::size_t count) {
    std::string bytes(count, '\0');
    boost::system::error_code error;
    bytes.resize(boost::asio::read(socket_, boost::asio::buffer(bytes), error));
    return bytes;
  }
  // True when the other side ended the stream (rather than the read timing out).
  bool ended() {
    char byte;
    boost::system::error_code error;
    socket_.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
  }

 private:
  boost::asio::io_context context_;
  ip::tcp::socket socket_{context_};
};

class TunnelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    relay.use_as_tunnel_relay();
    testing::run_task(add_entry(states.servers, "srv"));
  }

  CommandResult start(std::uint16_t port, const std::string& id = "srv") {
    return invoke(host, "server_tunnel_start", Json{{"id", id}, {"port", port}});
  }
  bool tunnel_recorded(const std::string& id = "srv") { return testing::run_task(has_tunnel_task(states.servers, id)); }

  FakeRelay relay;
  fakes::EchoServer echo;
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
};

TEST_F(TunnelCommands, PlayersReachTheLocalServerThroughTheRelay) {
  relay.announce_upper_case(true);
  auto answer = start(echo.port());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(to_compact_json(*answer),
            R"({"address":"127.0.0.1:)" + std::to_string(relay.public_port()) + R"(","warning":null})");
  EXPECT_TRUE(tunnel_recorded());

  Player player(relay.public_port());
  player.send("hello through the tunnel");
  EXPECT_EQ(player.read(24), "hello through the tunnel");
  // A second player at the same time gets a connection of its own.
  Player second(relay.public_port());
  second.send("two");
  EXPECT_EQ(second.read(3), "two");
  // Ending the stream is passed on: the echo ends its side, which comes back to the player.
  player.end();
  EXPECT_TRUE(player.ended());

  // Ids announced in upper case are accepted in lower case.
  std::size_t accepts = 0;
  for (const auto& frame : relay.first_frames()) {
    if (!frame.starts_with(R"({"Accept":)")) continue;
    ++accepts;
    ASSERT_EQ(frame.size(), 49u) << frame;
    const std::string id = frame.substr(11, 36);
    EXPECT_EQ(canonical_uuid(id), id) << frame;
  }
  EXPECT_EQ(accepts, 2u);
  EXPECT_EQ(relay.first_frames().front(), R"({"Hello":0})");
}

// Bytes the player sends at once, before the host has even been told of it, come right behind the
// Accept; they and many buffers' worth after them reach the local server first, whole and in
// order, and come back the same way while the player is still sending.
TEST_F(TunnelCommands, ManyBuffersOfBytesCrossBothWaysUnchanged) {
  ASSERT_TRUE(start(echo.port()));
  std::string bytes(1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random());
  Player player(relay.public_port());
  auto sending = std::async(std::launch::async, [&] {
    player.send(bytes);
    player.end();
  });
  const std::string echoed = player.read(bytes.size());
  sending.get();
  EXPECT_EQ(echoed.size(), bytes.size());
  EXPECT_TRUE(echoed == bytes) << "the bytes came back changed or out of order";
  EXPECT_TRUE(player.ended());
}

TEST_F(TunnelCommands, StoppingEndsTheTunnelButNotJoinedPlayers) {
  ASSERT_TRUE(start(echo.port()));
  ASSERT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 1; }));
  Player player(relay.public_port());
  player.send("before");
  ASSERT_EQ(player.read(6), "before");

  auto stopped = invoke(host, "server_tunnel_stop", Json{{"id", "srv"}});
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, Json(nullptr));
  EXPECT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 0; }));
  EXPECT_FALSE(tunnel_recorded());
  player.send("after");
  EXPECT_EQ(player.read(5), "after");
}

TEST_F(TunnelCommands, StopWithoutATunnelOrEntryAnswersNull) {
  for (const char* id : {"srv", "unknown"}) {
    auto stopped = invoke(host, "server_tunnel_stop", Json{{"id", id}});
    ASSERT_TRUE(stopped) << id;
    EXPECT_EQ(*stopped, Json(nullptr));
  }
}

TEST_F(TunnelCommands, StartingTwiceKeepsOnlyTheNewerTunnel) {
  ASSERT_TRUE(start(echo.port()));
  const auto first_port = relay.public_port();
  auto second = start(echo.port());
  ASSERT_TRUE(second);
  EXPECT_NE(relay.public_port(), first_port);
  EXPECT_EQ((*second)["address"], "127.0.0.1:" + std::to_string(relay.public_port()));
  EXPECT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 1; }));
  Player player(relay.public_port());
  player.send("x");
  EXPECT_EQ(player.read(1), "x");
}

TEST_F(TunnelCommands, ReleasingTheServerEndsTheTunnel) {
  // Kill and the cancelled start both release the entry.
  for (const char* command : {"server_kill", "server_stop"}) {
    testing::run_task(add_entry(states.servers, "srv"));
    ASSERT_TRUE(start(echo.port())) << command;
    ASSERT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 1; })) << command;
    ASSERT_TRUE(invoke(host, command, Json{{"id", "srv"}, {"serverType", "vanilla"}})) << command;
    EXPECT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 0; })) << command;
  }
}

TEST_F(TunnelCommands, TheRelayEndingTheControlConnectionEndsTheTunnelSilently) {
  ASSERT_TRUE(start(echo.port()));
  ASSERT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 1; }));
  relay.send_to_controls(std::string("null\0", 5));
  EXPECT_TRUE(relay.wait_until([](const FakeRelay& r) { return r.open_tunnels() == 0; }));
  // The finished task stays recorded until the next stop.
  EXPECT_TRUE(tunnel_recorded());
  EXPECT_TRUE(app.events().empty());
}

TEST_F(TunnelCommands, APlayerIsClosedWhenTheLocalServerIsNotListening) {
  std::uint16_t closed_port;
  {
    fakes::EchoServer gone;
    closed_port = gone.port();
  }
  ASSERT_TRUE(start(closed_port));
  Player player(relay.public_port());
  EXPECT_TRUE(player.ended());
}

// The server stops while the tunnel opens, and may even be started again by then: the tunnel was
// asked for a run that is gone, so it is closed, and the newer run's entry keeps no tunnel of it.
TEST_F(TunnelCommands, AServerThatStopsWhileTheTunnelOpensClosesItAgain) {
  for (const bool started_again : {false, true}) {
    FakeRelay held;
    held.use_as_tunnel_relay();
    testing::run_task(add_entry(states.servers, "srv"));
    held.greet_with(FakeRelay::Greeting::held);
    auto answer = std::async(std::launch::async, [&] { return start(echo.port()); });
    ASSERT_TRUE(held.wait_until([](const FakeRelay& r) { return !r.first_frames().empty(); })) << started_again;
    ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", "srv"}})) << started_again;
    if (started_again) testing::run_task(add_entry(states.servers, "srv"));
    held.release_held_hello();
    const auto result = answer.get();
    ASSERT_FALSE(result) << started_again;
    EXPECT_EQ(result.error(), "The server stopped.") << started_again;
    EXPECT_TRUE(held.wait_until([](const FakeRelay& r) { return r.public_port() != 0 && r.open_tunnels() == 0; }))
        << started_again;
    EXPECT_FALSE(tunnel_recorded()) << started_again;
  }
}

TEST_F(TunnelCommands, StartNeedsAServerEntry) {
  auto answer = start(echo.port(), "other");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Start the server first.");
  EXPECT_TRUE(relay.first_frames().empty());
}

TEST_F(TunnelCommands, EveryOpeningFailureNamesTheRelay) {
  using Greeting = FakeRelay::Greeting;
  using namespace std::string_literals;
  const struct {
    Greeting greeting;
    std::string text;
    std::string reason;
  } cases[] = {
      {Greeting::challenge, "", "server requires authentication, but no client secret was provided"},
      {Greeting::error, "no ports left", "server error: no ports left"},
      {Greeting::close, "", "unexpected EOF"},
      {Greeting::raw, "null\0"s, "unexpected EOF"},
      {Greeting::raw, "\"Heartbeat\"\0"s, "unexpected initial non-hello message"},
      {Greeting::raw, "{\"Connection\":\"1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b\"}\0"s,
       "unexpected initial non-hello message"},
      {Greeting::raw, "{\"Hello\":70000}\0"s, "unable to parse message"},
      {Greeting::raw, std::string(300, 'x'), "frame error, invalid byte length"},
  };
  for (const auto& c : cases) {
    relay.greet_with(c.greeting, c.text);
    auto answer = start(echo.port());
    ASSERT_FALSE(answer) << c.reason;
    EXPECT_EQ(answer.error(), "Couldn't open a tunnel through 127.0.0.1: " + c.reason);
  }
  EXPECT_FALSE(tunnel_recorded());
}

TEST(TunnelRelayUnreachable, TheConnectFailureNamesTheRelayAndPort) {
  std::uint16_t port;
  {
    FakeRelay gone;
    gone.use_as_tunnel_relay();
    port = gone.control_port();
  }
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
  testing::run_task(add_entry(states.servers, "srv"));
  auto answer = invoke(host, "server_tunnel_start", Json{{"id", "srv"}, {"port", 25565}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Couldn't open a tunnel through 127.0.0.1: could not connect to 127.0.0.1:" +
                                std::to_string(port));
}

// A relay named by a host name whose lookup never ends. The system's resolver is pointed at a
// loopback port that takes queries and never answers, inside a private mount namespace of a second
// run of this test, so no query leaves the machine and the rest of the system keeps its resolver.
class TunnelRelayName : public ::testing::Test {
 protected:
  static constexpr const char* kInsideVariable = "KORVANTA_TEST_SILENT_NAME_SERVER";
  static constexpr const char* kRelayName = "relay.korvanta.test";

  // The second run: the lookup, under the private resolver configuration.
  static void fail_within_the_connect_limit(const std::string& name_server) {
    std::ifstream configured("/etc/resolv.conf");
    const std::string configuration((std::istreambuf_iterator<char>(configured)), {});
    // Not our configuration: no lookup may go out.
    ASSERT_NE(configuration.find("nameserver " + name_server + "\n"), std::string::npos) << configuration;

    const auto endpoints = std::filesystem::temp_directory_path() /
                           ("korvanta-silent-dns-" + std::to_string(::getpid()) + ".json");
    std::ofstream(endpoints) << R"({"tunnel_relay":"tcp://)" << kRelayName << R"(:7835"})";
    ::setenv("KORVANTA_ENDPOINTS", endpoints.c_str(), 1);
    reload_endpoints();
    testing::RecordingApp app;
    SharedStates states;
    testing::CommandHost host{app, states};
    testing::run_task(add_entry(states.servers, "srv"));
    const auto began = std::chrono::steady_clock::now();
    auto answer = invoke(host, "server_tunnel_start", Json{{"id", "srv"}, {"port", 25565}});
    const auto took = std::chrono::steady_clock::now() - began;
    std::filesystem::remove(endpoints);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), std::string("Couldn't open a tunnel through ") + kRelayName +
                                  ": could not connect to " + kRelayName + ":7835");
    EXPECT_LT(took, std::chrono::seconds(4));
  }

  // Runs `argv` with `env` added to this environment; its exit code, or -1 when it ran too long.
  static int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** at = environ; *at; ++at) environment.emplace_back(*at);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
};

TEST_F(TunnelRelayName, ALookupThatNeverEndsFailsWithinTheConnectLimit) {
  if (const char* name_server = std::getenv(kInsideVariable)) return fail_within_the_connect_limit(name_server);
  if (::geteuid() != 0 || run({"unshare", "--mount", "true"}) != 0)
    GTEST_SKIP() << "needs root and private mount namespaces";

  // The silent name server: a loopback address of this process's own, port 53.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(0x7f350000u | (static_cast<unsigned>(::getpid()) & 0xffffu));
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  char text[INET_ADDRSTRLEN];
  const std::string name_server = ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);

  const auto configuration = std::filesystem::temp_directory_path() /
                             ("korvanta-resolv-" + std::to_string(::getpid()) + ".conf");
  std::ofstream(configuration) << "nameserver " << name_server << "\noptions timeout:30 attempts:1\n";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const int exit_code =
      run({"unshare", "--mount", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
           configuration.string(), "/proc/" + std::to_string(::getpid()) + "/exe", filter},
          {std::string(kInsideVariable) + "=" + name_server});
  std::filesystem::remove(configuration);

  char query[512];
  const bool asked = ::recv(silent, query, sizeof query, MSG_DONTWAIT) > 0;
  ::close(silent);
  EXPECT_EQ(exit_code, 0) << "the run in the private namespace failed; its output is above";
  EXPECT_TRUE(asked) << "the lookup never reached the silent name server";
}

}  // namespace
}  // namespace korvanta
