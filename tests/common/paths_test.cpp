#include "common/paths.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/recording_app.hpp"

namespace korvanta {
namespace {

TEST(Ids, AcceptsLettersDigitsAndDashesUpTo64) {
  for (std::string id : std::vector<std::string>{"default", "DEFAULT", "DeFaUlT", "3f2c9a1e-7b4d-4c8e-9f00-123456789abc", "a",
                         std::string(64, 'x')}) {
    EXPECT_TRUE(validate_instance_id(id)) << id;
    EXPECT_TRUE(validate_server_id(id)) << id;
  }
}

TEST(Ids, RefusesEverythingElseWithItsText) {
  for (std::string id : std::vector<std::string>{"", "..", "a.b", "a/b", "a\\b", "a b", "a_b", "a:b", "caf\xC3\xA9", std::string(65, 'x')}) {
    EXPECT_EQ(validate_instance_id(id).error(), "Invalid instance id.") << id;
    EXPECT_EQ(validate_server_id(id).error(), "Invalid server id.") << id;
  }
}

TEST(DataFolder, JoinsTheIdentifierAndReportsAMissingHome) {
  testing::RecordingApp app;
  EXPECT_EQ(app_data_dir(app)->filename(), "com.korvanta.launcher");
  app.no_data_home = true;
  EXPECT_EQ(app_data_dir(app).error(), "No data folder: no home in this test");
}

TEST(ServerDir, ChecksTheIdBeforeTheDataFolderAndCreatesNothing) {
  testing::RecordingApp app;
  const auto dir = server_dir(app, "abc");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, app.data_dir() / "servers" / "abc");
  EXPECT_FALSE(std::filesystem::exists(*dir));
  app.no_data_home = true;
  EXPECT_EQ(server_dir(app, "a.b").error(), "Invalid server id.");
  EXPECT_EQ(server_dir(app, "abc").error(), "No data folder: no home in this test");
}

TEST(LanIp, IsNeverLoopback) {
  if (auto ip = local_lan_ip()) EXPECT_FALSE(ip->starts_with("127."));
}

// Runs again inside network namespaces whose adapters and routes tests/common/lan_ip_in_namespace.sh
// sets up, each with the answer it must give.
TEST(LanIp, IsTheAddressOfTheAdapterThatCarriesInternetTraffic) {
  const char* expected = std::getenv("KORVANTA_EXPECTED_LAN_IP");
  if (!expected) GTEST_SKIP() << "only inside a network namespace of the test's own";
  EXPECT_EQ(local_lan_ip().value_or("none"), expected);
}

}  // namespace
}  // namespace korvanta
