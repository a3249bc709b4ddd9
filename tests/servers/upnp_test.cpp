#include "servers/upnp.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/endpoints.hpp"
#include "common/paths.hpp"
#include "fake_igd.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::invoke;

constexpr std::string_view kNoRouter =
    "No UPnP router found. UPnP may be turned off on your router. Try the tunnel instead.";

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
    (*table)[id];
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
  CommandHost host{app, states};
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

TEST_F(Upnp, AServerKilledWhileMappingGetsItsMappingTakenBack) {
  if (!local_lan_ip()) GTEST_SKIP() << "this machine has no LAN address";
  // The kill lands while the router works on the mapping, before the entry records it.
  bool killed = false;
  igd.before_answering("AddPortMapping", [&] {
    killed = invoke(host, "server_kill", Json{{"id", "alpha"}}).has_value();
  });
  EXPECT_EQ(start(25565).error(), "The server stopped.");
  EXPECT_TRUE(killed);
  EXPECT_TRUE(igd.open_ports().empty());
  EXPECT_EQ(igd.actions("DeletePortMapping").size(), 1u);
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

}  // namespace
}  // namespace korvanta
