#include "servers/upnp.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/endpoints.hpp"
#include "common/paths.hpp"
#include "fake_igd.hpp"
#include "server_host_fixture.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::invoke;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoRouter =
    "No UPnP router found. UPnP may be turned off on your router. Try the tunnel instead.";

// Waits (bounded) for work a command left to finish in the background.
bool eventually(const std::function<bool()>& done, Clock::duration limit = 10s) {
  for (const auto end = Clock::now() + limit; !done() && Clock::now() < end;) std::this_thread::sleep_for(50ms);
  return done();
}

TEST(PrivateOutsideAddress, CoversPrivateLoopbackLinkLocalAndCarrierNatRanges) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"10.0.0.1", true},         {"127.0.0.1", true},       {"172.15.255.255", false}, {"172.16.0.1", true},
      {"172.31.255.255", true},   {"172.32.0.1", false},     {"192.168.1.1", true},     {"192.169.0.1", false},
      {"169.254.10.1", true},     {"169.253.0.1", false},    {"100.63.255.255", false}, {"100.64.0.0", true},
      {"100.127.255.255", true},  {"100.128.0.0", false},    {"203.0.113.7", false},    {"::1", false},
      {"fd00::1", false},         {"::ffff:10.0.0.1", false}, {"", false},             {"10.0.0", false},
  };
  for (const auto& [address, is_private] : cases)
    EXPECT_EQ(is_private_outside_address(address), is_private) << address;
}

class Upnp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The search asks the fake's daemon socket; without it, multicast stays on loopback.
    set_upnp_search_settings({igd.ssdp_daemon_socket(), "127.0.0.1"});
    add_entry("alpha");
  }

  void add_entry(std::string id) { testing::run_task(insert_entry(states.servers, std::move(id))); }
  static Task<void> insert_entry(Servers& servers, std::string id) {
    auto table = co_await servers.servers.lock();
    table->begin_run(id);
  }
  // nullopt without an entry; an entry without a mapping gives 0.
  std::optional<int> recorded_port(const std::string& id) {
    return testing::run_task(read_port(states.servers, id));
  }
  static Task<std::optional<int>> read_port(Servers& servers, std::string id) {
    auto table = co_await servers.servers.lock();
    const auto it = table->find(id);
    if (it == table->end()) co_return std::nullopt;
    co_return it->second.upnp_port.value_or(0);
  }

  CommandResult start(int port, const std::string& id = "alpha") {
    return invoke(host, "server_upnp_start", Json{{"id", id}, {"port", port}});
  }

  fakes::FakeIgd igd;
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
};

TEST_F(Upnp, StartMapsThePortAndAnswersTheOutsideAddress) {
  const auto lan_ip = local_lan_ip();
  if (!lan_ip) GTEST_SKIP() << "this machine has no LAN address";
  const std::string warning = "\"" + std::string(kPrivateOutsideAddressWarning) + "\"";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"203.0.113.7", R"({"address":"203.0.113.7:25565","warning":null})"},
      {"100.64.12.1", R"({"address":"100.64.12.1:25565","warning":)" + warning + "}"},
      {"192.168.0.9", R"({"address":"192.168.0.9:25565","warning":)" + warning + "}"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", R"({"address":"2001:db8::1:25565","warning":null})"},
  };
  for (const auto& [outside, answer] : cases) {
    igd.set_external_ip(outside);
    const auto result = start(25565);
    ASSERT_TRUE(result) << outside << ": " << result.error();
    EXPECT_EQ(to_compact_json(*result), answer);
  }
  EXPECT_EQ(kPrivateOutsideAddressWarning.size(), 161u);

  const auto added = igd.actions("AddPortMapping");
  ASSERT_EQ(added.size(), cases.size());
  const std::map<std::string, std::string> expected = {
      {"NewEnabled", "1"},          {"NewExternalPort", "25565"},
      {"NewInternalClient", *lan_ip}, {"NewInternalPort", "25565"},
      {"NewLeaseDuration", "0"},    {"NewPortMappingDescription", "Korvanta server"},
      {"NewProtocol", "TCP"},       {"NewRemoteHost", ""}};
  EXPECT_EQ(added.back().args, expected);
  EXPECT_EQ(recorded_port("alpha"), 25565);
  EXPECT_EQ(igd.open_ports(), std::vector<std::string>{"25565"});
}

// A program started by hand has no search settings: the endpoint table names the router's socket.
TEST_F(Upnp, TheEndpointTableNamesTheDaemonSocketToSearch) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  set_upnp_search_settings({"", "127.0.0.1"});
  const Path endpoints = app.data_dir().parent_path() / "endpoints.json";
  Json table = Json::object();
  table["ssdp_daemon"] = "unix:" + igd.ssdp_daemon_socket();
  testing::write_file(endpoints, table.dump());
  const char* previous = std::getenv("KORVANTA_ENDPOINTS");
  const std::string restore = previous ? previous : "";
  ::setenv("KORVANTA_ENDPOINTS", endpoints.c_str(), 1);
  reload_endpoints();
  const auto result = start(25565);
  if (restore.empty()) ::unsetenv("KORVANTA_ENDPOINTS"); else ::setenv("KORVANTA_ENDPOINTS", restore.c_str(), 1);
  reload_endpoints();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(igd.open_ports(), std::vector<std::string>{"25565"});
  EXPECT_GT(igd.searches(), 0);
}

TEST_F(Upnp, FailuresAnswerTheirTextAndLeaveNoMappingBehind) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  // A mapping made earlier stays recorded through every failure.
  ASSERT_TRUE(start(25565));

  auto result = start(0);
  EXPECT_EQ(result.error(), "The router refused to open port 0: Miniupnpc Invalid Arguments");

  igd.refuse("AddPortMapping", 718, "ConflictInMappingEntry");
  result = start(25566);
  EXPECT_EQ(result.error(), "The router refused to open port 25566: ConflictInMappingEntry");
  EXPECT_EQ(igd.actions("AddPortMapping").size(), 2u) << "port 0 is refused before any request";

  fakes::FakeIgd broken_ip;
  set_upnp_search_settings({broken_ip.ssdp_daemon_socket(), "127.0.0.1"});
  broken_ip.set_external_ip("not an address");
  result = start(25567);
  EXPECT_EQ(result.error(), "Couldn't read the public IP from the router: Miniupnpc Invalid response");
  broken_ip.refuse("GetExternalIPAddress", 501, "Action Failed");
  result = start(25568);
  EXPECT_EQ(result.error(), "Couldn't read the public IP from the router: Action Failed");
  // The mappings that the answer could not come with were taken back.
  EXPECT_EQ(broken_ip.actions("AddPortMapping").size(), 2u);
  EXPECT_TRUE(broken_ip.open_ports().empty());

  EXPECT_EQ(recorded_port("alpha"), 25565);
}

TEST_F(Upnp, StartWithoutAnEntryNeverSearches) {
  EXPECT_EQ(start(25565, "nobody").error(), "Start the server first.");
  EXPECT_EQ(igd.searches(), 0);
}

TEST_F(Upnp, StopDeletesTheMappingOnce) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  // Never mapped: no traffic at all.
  EXPECT_EQ(invoke(host, "server_upnp_stop", Json{{"id", "alpha"}}), Json(nullptr));
  EXPECT_EQ(invoke(host, "server_upnp_stop", Json{{"id", "nobody"}}), Json(nullptr));
  EXPECT_EQ(igd.searches(), 0);

  ASSERT_TRUE(start(25565));
  EXPECT_EQ(invoke(host, "server_upnp_stop", Json{{"id", "alpha"}}), Json(nullptr));
  const auto deleted = igd.actions("DeletePortMapping");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].args.at("NewExternalPort"), "25565");
  EXPECT_EQ(deleted[0].args.at("NewProtocol"), "TCP");
  EXPECT_TRUE(igd.open_ports().empty());
  EXPECT_EQ(recorded_port("alpha"), 0);

  const int searches = igd.searches();
  EXPECT_EQ(invoke(host, "server_upnp_stop", Json{{"id", "alpha"}}), Json(nullptr));
  EXPECT_EQ(igd.searches(), searches);
  EXPECT_EQ(igd.actions("DeletePortMapping").size(), 1u);
}

TEST_F(Upnp, ReleasingTheServerDeletesItsMapping) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  const std::vector<std::pair<std::string, Json>> releases = {
      {"server_kill", Json{{"id", "alpha"}}},
      {"server_stop", Json{{"id", "alpha"}, {"serverType", "paper"}}},  // not running yet: cancels
  };
  for (const auto& [command, args] : releases) {
    add_entry("alpha");
    ASSERT_TRUE(start(25565));
    EXPECT_EQ(invoke(host, command, args), Json(nullptr)) << command;
    EXPECT_TRUE(igd.open_ports().empty()) << command;
    EXPECT_EQ(recorded_port("alpha"), std::nullopt) << command;
  }
  EXPECT_EQ(igd.actions("DeletePortMapping").size(), 2u);
}

// The kill lands while the router works on the mapping, before the entry records it; the server
// may even have been started again by then. Either way the mapping belongs to a run that is gone.
TEST_F(Upnp, AServerKilledWhileMappingGetsItsMappingTakenBack) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  for (const bool started_again : {false, true}) {
    fakes::FakeIgd router;
    set_upnp_search_settings({router.ssdp_daemon_socket(), "127.0.0.1"});
    add_entry("alpha");
    bool killed = false;
    router.before_answering("AddPortMapping", [&] {
      killed = invoke(host, "server_kill", Json{{"id", "alpha"}}).has_value();
      if (started_again) add_entry("alpha");
    });
    const auto result = start(25565);
    ASSERT_FALSE(result) << started_again;
    EXPECT_EQ(result.error(), "The server stopped.") << started_again;
    EXPECT_TRUE(killed) << started_again;
    EXPECT_TRUE(router.open_ports().empty()) << started_again;
    EXPECT_EQ(router.actions("DeletePortMapping").size(), 1u) << started_again;
    // The newer run asked for nothing: nothing is recorded for it.
    EXPECT_EQ(recorded_port("alpha"), started_again ? std::optional<int>(0) : std::nullopt);
  }
}

TEST_F(Upnp, WithoutAGatewayStartFailsAndReleaseCarriesOn) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  ASSERT_TRUE(start(25565));
  igd.stop_answering_search();
  // Each waits out its search (5 s, then 3 s) on loopback multicast, where nobody answers.
  EXPECT_EQ(start(25566).error(), kNoRouter);
  EXPECT_EQ(invoke(host, "server_kill", Json{{"id", "alpha"}}), Json(nullptr));
  EXPECT_EQ(igd.actions("DeletePortMapping").size(), 0u);
  EXPECT_EQ(recorded_port("alpha"), std::nullopt);
}

TEST_F(Upnp, OnlyAGatewayCountsAsTheRouter) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  using Device = fakes::FakeIgd::Device;
  const struct {
    Device device;
    bool answers_every_search;
    const char* what;
  } cases[] = {
      // Waits out the search: a media server does not answer a search for gateways.
      {Device::media_server, false, "a media server"},
      {Device::media_server, true, "a media server answering every search"},
      {Device::garbage, true, "a device answering every search with no device description"},
  };
  for (const auto& c : cases) {
    igd.describe_as(c.device, c.answers_every_search);
    const auto result = start(25565);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), kNoRouter) << c.what;
  }
  EXPECT_TRUE(igd.actions("AddPortMapping").empty());
  EXPECT_EQ(recorded_port("alpha"), 0);
}

// A router that takes a request and then answers never, or one byte a second, holds no command
// past its limit; what the command left undone reaches the router once it answers.
TEST_F(Upnp, ASlowRouterHoldsNoCommandPastItsLimit) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  using Stall = fakes::FakeIgd::Stall;
  for (const Stall how : {Stall::silent, Stall::trickle}) {
    const char* what = how == Stall::silent ? "silent" : "trickling";
    fakes::FakeIgd router;
    set_upnp_search_settings({router.ssdp_daemon_socket(), "127.0.0.1"});
    add_entry("alpha");
    ASSERT_TRUE(start(25565)) << what;
    router.stall("DeletePortMapping", how);
    const auto began = Clock::now();
    EXPECT_EQ(invoke(host, "server_kill", Json{{"id", "alpha"}}), Json(nullptr)) << what;
    EXPECT_LT(Clock::now() - began, 2s) << what;  // a second at most, with room for a loaded machine
    EXPECT_EQ(router.actions("DeletePortMapping").size(), 1u) << what;
    router.release_stalled();
    EXPECT_TRUE(eventually([&] { return router.open_ports().empty(); })) << what;
  }

  // The answer to AddPortMapping trickles: the command gives up at that request's own limit with
  // the text the client gives for a router that does not answer, and the mapping the router made
  // meanwhile is taken back once the answer is in.
  set_upnp_search_settings({igd.ssdp_daemon_socket(), "127.0.0.1"});
  add_entry("alpha");
  igd.stall("AddPortMapping", Stall::trickle);
  const auto began = Clock::now();
  const auto result = start(25566);
  EXPECT_LT(Clock::now() - began, 9s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The router refused to open port 25566: Miniupnpc HTTP error");
  EXPECT_EQ(igd.open_ports(), std::vector<std::string>{"25566"});
  igd.release_stalled();
  EXPECT_TRUE(eventually([&] { return igd.open_ports().empty(); }));
  EXPECT_EQ(recorded_port("alpha"), 0);
}

// The router makes a mapping only after the command gave up on it, and by then a newer command has
// mapped the same port: the late mapping is the newer one's too, so it is not taken back.
TEST_F(Upnp, ALateMappingIsNotTakenBackOverANewerOne) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  igd.before_answering("AddPortMapping", [&] {
    // Answered (and recorded) at once: the newer command's mapping.
    (void)eventually([&] { return igd.actions("AddPortMapping").size() == 1; });
  });
  EXPECT_EQ(start(25566).error(), "The router refused to open port 25566: Miniupnpc HTTP error");
  const auto newer = start(25566);
  ASSERT_TRUE(newer) << newer.error();
  ASSERT_TRUE(eventually([&] { return igd.actions("AddPortMapping").size() == 2; }));
  EXPECT_FALSE(eventually([&] { return !igd.actions("DeletePortMapping").empty(); }, 1s));
  EXPECT_EQ(igd.open_ports(), std::vector<std::string>{"25566"});
  EXPECT_EQ(recorded_port("alpha"), 25566);
}

// A router that takes 1.8 s over every request but answers each one: the search (its description
// and status) stays within the search limit and every later request within its own, while the
// whole conversation takes longer than the search limit and one request's limit together.
TEST_F(Upnp, ASlowRouterThatAnswersEveryRequestSucceeds) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  igd.answer_after(1800ms);
  const auto result = start(25565);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_compact_json(*result), R"({"address":"203.0.113.7:25565","warning":null})");
  EXPECT_EQ(igd.open_ports(), std::vector<std::string>{"25565"});
  EXPECT_EQ(recorded_port("alpha"), 25565);
}

class UpnpServerRun : public ServerHostFixture {
 protected:
  void SetUp() override {
    ServerHostFixture::SetUp();
    set_upnp_search_settings({igd.ssdp_daemon_socket(), "127.0.0.1"});
  }
  fakes::FakeIgd igd;
};

TEST_F(UpnpServerRun, AServerThatEndsByItselfHasItsMappingRemoved) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  ASSERT_TRUE(invoke(host, "server_start", start_args("own", "vanilla")));
  ASSERT_TRUE(wait_for_status("own", "running"));
  ASSERT_TRUE(invoke(host, "server_upnp_start", Json{{"id", "own"}, {"port", 25565}}));
  ASSERT_EQ(igd.open_ports(), std::vector<std::string>{"25565"});
  // The server ends through its own console, not through a stop or kill of the host.
  ASSERT_TRUE(invoke(host, "server_command", Json{{"id", "own"}, {"command", "stop"}}));
  ASSERT_TRUE(wait_for_status("own", "stopped"));
  EXPECT_TRUE(igd.open_ports().empty());
  EXPECT_EQ(igd.actions("DeletePortMapping").size(), 1u);
}

// A run's mapping is still being removed when the next run of the same server begins: nothing of
// the old run (its "stopped") may reach the page after the new run's first status, or the page
// would show a running server as stopped, or as shared. The router holds the removal until the new run has begun.
TEST_F(UpnpServerRun, AnOldRunsLastStatusNeverFollowsTheNextRunsFirst) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  const std::vector<std::pair<std::string, Json>> endings = {
      {"server_kill", Json{{"id", "again"}}},
      {"server_stop", Json{{"id", "again"}, {"serverType", "vanilla"}}},  // the run then ends by itself
  };
  ASSERT_TRUE(invoke(host, "server_start", start_args("again", "vanilla")));
  int runs = 1;
  ASSERT_TRUE(wait_for_status("again", "running", runs));
  for (const auto& [command, args] : endings) {
    fakes::FakeIgd router;
    set_upnp_search_settings({router.ssdp_daemon_socket(), "127.0.0.1"});
    ASSERT_TRUE(invoke(host, "server_upnp_start", Json{{"id", "again"}, {"port", 25565}})) << command;
    router.stall("DeletePortMapping", fakes::FakeIgd::Stall::silent);

    std::thread ending([&] { (void)invoke(host, command, args); });
    ASSERT_TRUE(eventually([&] { return router.actions("DeletePortMapping").size() == 1; })) << command;
    // The old run's entry is gone and its mapping's removal waits on the router: the next run begins.
    const auto restarted = invoke(host, "server_start", start_args("again", "vanilla"));
    ASSERT_TRUE(restarted) << command << ": " << restarted.error();
    ++runs;
    ASSERT_TRUE(wait_for_status("again", "preparing", runs)) << command;
    router.release_stalled();
    ending.join();
    ASSERT_TRUE(wait_for_status("again", "running", runs)) << command;

    const auto seen = statuses("again");
    const auto newest_start = std::find_if(seen.begin(), seen.end(), [&, preparing = 0](const std::string& status) mutable {
      return status == "preparing" && ++preparing == runs;
    });
    EXPECT_EQ(std::count(newest_start, seen.end(), "stopped"), 0) << command;
    EXPECT_EQ(seen.back(), "running") << command;
    // Nor does the old run's share: a page loaded now must not show the new run as shared.
    const auto kept = app.kept("server-share");
    ASSERT_EQ(kept.size(), 1u) << command;
    EXPECT_EQ(kept[0]["publicAddress"], nullptr) << command;
  }
}

// The old run's removal is still held by the router when the next run maps the same port. Sent in
// the order asked for, the removal reaches the router first; sent as soon as asked, the new run's
// mapping reaches it first and the late removal deletes it, so the new run would show an address
// that nobody can reach.
TEST_F(UpnpServerRun, ANewRunsMappingFollowsTheOldRunsHeldRemoval) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  const Json map_port{{"id", "again"}, {"port", 25565}};
  ASSERT_TRUE(invoke(host, "server_start", start_args("again", "vanilla")));
  ASSERT_TRUE(invoke(host, "server_upnp_start", map_port));
  igd.stall("DeletePortMapping", fakes::FakeIgd::Stall::silent);
  const auto began = Clock::now();
  EXPECT_EQ(invoke(host, "server_kill", Json{{"id", "again"}}), Json(nullptr));
  EXPECT_LT(Clock::now() - began, 2s);  // a second at most, with room for a loaded machine
  ASSERT_TRUE(eventually([&] { return igd.actions("DeletePortMapping").size() == 1; }));

  ASSERT_TRUE(invoke(host, "server_start", start_args("again", "vanilla")));
  auto mapped = std::async(std::launch::async, [&] { return invoke(host, "server_upnp_start", map_port); });
  // Unordered, the new mapping arrives within moments. The removal is released well within its own
  // request limit (3 s), so it is answered rather than given up.
  const bool mapped_before_removal = eventually([&] { return igd.actions("AddPortMapping").size() == 2; }, 1s);
  igd.release_stalled();
  const auto result = mapped.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(mapped_before_removal);
  EXPECT_EQ(igd.open_ports(), std::vector<std::string>{"25565"});
  std::vector<std::string> arrived;
  for (const auto& action : igd.actions())
    if (action.name != "GetExternalIPAddress" && action.name != "GetStatusInfo") arrived.push_back(action.name);
  EXPECT_EQ(arrived, (std::vector<std::string>{"AddPortMapping", "DeletePortMapping", "AddPortMapping"}));
}

}  // namespace
}  // namespace korvanta
