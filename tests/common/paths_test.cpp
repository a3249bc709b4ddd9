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

// A child is told of a path from its working folder, in the path's own bytes: a ':' or a byte that
// is not UTF-8 in the folders above never reaches its arguments.
TEST(ChildPathArgument, NamesThePathFromTheWorkingFolderInItsOwnBytes) {
  const struct {
    Path path, working_dir;
    std::string argument;
  } cases[] = {
      {"/d:\xff/servers/s/server.jar", "/d:\xff/servers/s", "server.jar"},
      {"/d:\xff/minecraft/libraries", "/d:\xff/instances/a", "../../minecraft/libraries"},
      {"/d:\xff/instances/a", "/d:\xff/instances/a", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(child_path_argument(c.path, c.working_dir), c.argument) << c.path;

  // Through a link on the way, the name still leads to the same file.
  testing::RecordingApp app;
  const Path real = app.data_dir() / "real";
  std::filesystem::create_directories(real / "servers" / "s");
  std::filesystem::create_directory_symlink(real / "servers", app.data_dir() / "linked");
  const Path working = app.data_dir() / "linked" / "s";
  EXPECT_EQ(child_path_argument(real / "minecraft" / "x.jar", working), "../../minecraft/x.jar");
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
