#include "servers/config_files.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::read_file;
using testing::write_file;

class ServerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("korvanta-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  Result<> write(std::string type, std::uint16_t port, ServerProperties properties = {}) {
    return testing::run_task(write_config_files(dir, std::move(type), port, std::move(properties)));
  }

  Path dir;
};

TEST(ServerProperties, UnsafeKeysAndThePortAreDroppedAndValuesEscaped) {
  const ServerProperties given = {
      {"motd", "line one\r\nline two"}, {"server-port", "1"}, {"max players", "5"}, {"", "x"},
      {"a=b", "x"},                      {"level-name", "C:\\x"}, {"white_list.v2", "true"},
  };
  EXPECT_EQ(filter_server_properties(given),
            (ServerProperties{{"motd", "line one  line two"}, {"level-name", "C\\:\\\\x"}, {"white_list.v2", "true"}}));
}

TEST(ServerProperties, MergeKeepsOtherLinesAndReplacesInPlace) {
  struct Case {
    const char* name;
    std::string text;
    ServerProperties overrides;
    std::string merged;
  };
  const Case cases[] = {
      {"new file", "", {{"motd", "My server"}, {"server-port", "25565"}}, "motd=My server\nserver-port=25565\n"},
      {"CR LF file with comment and blank line",
       "#Minecraft server properties\r\n\r\nmotd=Old\r\nserver-port=1\r\npvp=true\r\n",
       {{"motd", "New"}, {"server-port", "25565"}},
       "#Minecraft server properties\n\nmotd=New\nserver-port=25565\npvp=true\n"},
      {"spacing dropped, second line kept",
       " motd = Old \nmotd=Again\n",
       {{"motd", "New"}, {"server-port", "25565"}},
       "motd=New\nmotd=Again\nserver-port=25565\n"},
      {"no final line feed", "pvp=false", {{"server-port", "7"}}, "pvp=false\nserver-port=7\n"},
      {"lone CR line ends",
       "motd=Old\rpvp=false\rlevel-seed=42\r",
       {{"motd", "New"}, {"server-port", "25565"}},
       "motd=New\npvp=false\nlevel-seed=42\nserver-port=25565\n"},
      {"mixed line ends", "a=1\r\r\nb=2\n\rc=3", {{"server-port", "7"}}, "a=1\n\nb=2\n\nc=3\nserver-port=7\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_properties_text(c.text, c.overrides), c.merged) << c.name;
}

TEST(ServerProperties, ProxyHostLinesGetThePort) {
  struct Case {
    const char* line;
    const char* rewritten;
  };
  const Case cases[] = {
      {"  host: 0.0.0.0:25577", "  host: 0.0.0.0:25600"},
      {"- host: 0.0.0.0:25577", "- host: 0.0.0.0:25600"},
      {"\t- host: 0.0.0.0:25577 # note", "\t- host: 0.0.0.0:25600"},
      {"  host: 127.0.0.1:25577", "  host: 127.0.0.1:25577"},
      {"  query_port: 25577", "  query_port: 25577"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_proxy_host(c.line, 25600), c.rewritten) << c.line;
}

TEST_F(ServerFolder, GameServerGetsEulaAndMergedProperties) {
  write_file(dir / "eula.txt", "eula=false\n");
  write_file(dir / "server.properties", "motd=Old\r\n#keep\r\n");
  ASSERT_TRUE(write("paper", 25565, {{"motd", "My server"}, {"server-port", "1"}}));
  EXPECT_EQ(read_file(dir / "eula.txt"), "# Accepted in Korvanta\neula=true\n");
  EXPECT_EQ(read_file(dir / "server.properties"), "motd=My server\n#keep\nserver-port=25565\n");
}

TEST_F(ServerFolder, PropertiesThatAreNotUtf8AreNeverOverwritten) {
  const std::string latin1 = "motd=Caf\xe9\n";
  write_file(dir / "server.properties", latin1);
  const auto result = write("vanilla", 25565, {{"motd", "x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Couldn't read server.properties: it isn't valid UTF-8 text. Save it as UTF-8 and start the server again.");
  EXPECT_EQ(read_file(dir / "server.properties"), latin1);
}

TEST_F(ServerFolder, ProxiesGetNoGameFiles) {
  ASSERT_TRUE(write("korvanta", 25577));
  ASSERT_TRUE(write("bungeecord", 25577));  // no config.yml yet: left alone
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  write_file(dir / "config.yml", "listeners:\r\n- query_port: 25577\r\n  host: 0.0.0.0:25577\r\n  host: 10.0.0.1:1\r\n");
  ASSERT_TRUE(write("bungeecord", 25600));
  EXPECT_EQ(read_file(dir / "config.yml"), "listeners:\n- query_port: 25577\n  host: 0.0.0.0:25600\n  host: 10.0.0.1:1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "eula.txt"));
}

TEST_F(ServerFolder, EulaWriteFailureLeavesPropertiesAlone) {
  std::filesystem::create_directory(dir / "eula.txt");  // a folder where the file should be
  const auto result = write("vanilla", 25565);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "server.properties"));
}

}  // namespace
}  // namespace korvanta
