#include "servers/config_files.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/run_task.hpp"
#include "support/self_run.hpp"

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

  Result<ConfigNotice> write(std::string type, std::uint16_t port, ServerProperties properties = {}) {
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
  EXPECT_EQ(result.error(), "Couldn't write eula.txt: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "server.properties"));
}

// A link that names nothing yet makes the file where it points; one into a folder that is not
// there fails the start, naming the file.
TEST_F(ServerFolder, DanglingLinksAreFollowedOrNamedInTheFailure) {
  std::filesystem::create_directories(dir / "kept");
  std::filesystem::create_symlink("kept/server.properties", dir / "server.properties");
  ASSERT_TRUE(write("paper", 25565));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "server.properties"));
  EXPECT_EQ(read_file(dir / "kept" / "server.properties"), "server-port=25565\n");

  std::filesystem::remove(dir / "server.properties");
  std::filesystem::create_symlink("gone/server.properties", dir / "server.properties");
  const auto failed = write("paper", 25565);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Couldn't write server.properties: No such file or directory");
}

// A server file linked to what is no plain file (a FIFO, a device, a folder) or round in a loop is
// left as it is: the start fails naming the file, and no new file takes the FIFO's or device's place.
TEST_F(ServerFolder, LinksToWhatIsNoPlainFileFailTheStartAndLeaveItAlone) {
  const Path kept = dir / "kept";
  std::filesystem::create_directories(kept / "folder");
  ASSERT_EQ(::mkfifo((kept / "pipe").c_str(), 0600), 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"kept/pipe", "not a plain file"},
      {"kept/folder", "Is a directory"},
      {"eula.txt", "Too many levels of symbolic links"},
  };
  // A copy of the null device, where one may be made: what a link to the real one would meet.
  if (::mknod((kept / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) cases.emplace_back("kept/null", "not a plain file");
  for (const auto& [target, error] : cases) {
    std::filesystem::remove(dir / "eula.txt");
    std::filesystem::create_symlink(target, dir / "eula.txt");
    const auto failed = write("paper", 25565);
    ASSERT_FALSE(failed) << target;
    EXPECT_EQ(failed.error(), "Couldn't write eula.txt: " + error) << target;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(kept / "pipe"));
  if (std::filesystem::exists(kept / "null")) EXPECT_TRUE(std::filesystem::is_character_file(kept / "null"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kept), {}), std::filesystem::exists(kept / "null") ? 3 : 2);
}

// A config.yml left as it was still lets the proxy start, and the console is told which port it
// really uses and why, since the page shows the port that was asked for.
TEST_F(ServerFolder, AProxyWhoseConfigCannotBeRewrittenSaysWhichPortItKeeps) {
  const std::string config = "listeners:\n- query_port: 25577\n  host: 0.0.0.0:25577 # main\n" + std::string(64, '#') + "\n";
  write_file(dir / "config.yml", config);
  Result<ConfigNotice> written;
  {
    testing::FileSizeLimit limit(16);
    written = write("bungeecord", 25600);
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "Couldn't write config.yml: File too large; the proxy keeps port 25577.");
  EXPECT_EQ(read_file(dir / "config.yml"), config);

  // A listener already on the port needs no write, so nothing can fail.
  write_file(dir / "config.yml", "listeners:\n- host: 0.0.0.0:25577\n" + std::string(64, '#') + "\n");
  {
    testing::FileSizeLimit limit(16);
    written = write("bungeecord", 25577);
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, std::nullopt);

  // Something that is no file where config.yml should be is named too.
  std::filesystem::remove(dir / "config.yml");
  std::filesystem::create_directory(dir / "config.yml");
  EXPECT_EQ(write("bungeecord", 25600).value(), "Couldn't read config.yml: Is a directory; the proxy keeps its own port.");
}

// Whoever runs the program may own a linked server.properties without owning the folder it lies
// in: no new file can be made there (or, in a sticky folder, none renamed over another's file), so
// the file itself is rewritten, and a file that cannot be written at all fails the start with its
// name. Run as nobody in a process of its own.
constexpr const char* kOtherUserFolder = "KORVANTA_TEST_OTHER_USER_FOLDER";

TEST(ServerFilesOfAnotherUser, DISABLED_WrittenAsNobody) {
  const Path base = std::getenv(kOtherUserFolder);
  ASSERT_EQ(::setgid(65534), 0);
  ASSERT_EQ(::setuid(65534), 0);
  const Result<ConfigNotice> written = testing::run_task(write_config_files(base / "server", "paper", 25565, {{"motd", "Hi"}}));
  EXPECT_TRUE(written) << written.error();
  const Result<ConfigNotice> shared = testing::run_task(write_config_files(base / "shared", "paper", 25565, {}));
  EXPECT_TRUE(shared) << shared.error();
  const Result<ConfigNotice> read_only = testing::run_task(write_config_files(base / "read-only", "paper", 25565, {}));
  EXPECT_TRUE(read_only) << read_only.error();
  const Result<ConfigNotice> refused = testing::run_task(write_config_files(base / "other", "paper", 25565, {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't write server.properties: Permission denied");
}

TEST(ServerFilesOfAnotherUser, ALinkedFileInAFolderTheUserCannotWriteIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const Path base = std::filesystem::temp_directory_path() / ("korvanta-other-user-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  const Path locked = base / "locked";  // root's: nobody may make files here
  write_file(locked / "mine.properties", "motd=Old\r\npvp=false\r\n");
  write_file(locked / "root.properties", "motd=Root\n");
  const Path sticky = base / "sticky";  // anyone may add files, but only replace their own
  write_file(sticky / "shared.properties", "pvp=false\n");
  ::chmod((sticky / "shared.properties").c_str(), 0666);
  for (const char* folder : {"server", "other", "shared"}) {
    std::filesystem::create_directories(base / folder);
    ASSERT_EQ(::chown((base / folder).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown((locked / "mine.properties").c_str(), 65534, 65534), 0);
  ::chmod((locked / "mine.properties").c_str(), 0640);
  std::filesystem::create_symlink("../locked/mine.properties", base / "server" / "server.properties");
  std::filesystem::create_symlink("../locked/root.properties", base / "other" / "server.properties");
  std::filesystem::create_symlink("../sticky/shared.properties", base / "shared" / "server.properties");
  // A hard-linked file its owner made read-only: no rewrite in place, but the start still goes on.
  write_file(base / "read-only" / "server.properties", "pvp=false\n");
  std::filesystem::create_hard_link(base / "read-only" / "server.properties", base / "read-only" / "kept.properties");
  ASSERT_EQ(::chown((base / "read-only").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((base / "read-only" / "server.properties").c_str(), 65534, 65534), 0);
  ::chmod((base / "read-only" / "server.properties").c_str(), 0444);
  for (const auto& path : {base, locked}) ::chmod(path.c_str(), 0755);
  ::chmod(sticky.c_str(), 01777);

  EXPECT_EQ(testing::run_self({.filter = "ServerFilesOfAnotherUser.DISABLED_WrittenAsNobody",
                               .set_env = {std::string(kOtherUserFolder) + "=" + base.string()}}),
            0);
  EXPECT_EQ(read_file(locked / "mine.properties"), "motd=Hi\npvp=false\nserver-port=25565\n");
  EXPECT_EQ(read_file(locked / "root.properties"), "motd=Root\n");
  EXPECT_EQ(read_file(base / "read-only" / "server.properties"), "pvp=false\nserver-port=25565\n");
  EXPECT_EQ(read_file(base / "read-only" / "kept.properties"), "pvp=false\n");
  EXPECT_EQ(read_file(sticky / "shared.properties"), "pvp=false\nserver-port=25565\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sticky), {}), 1);
  struct stat info {};
  ::stat((locked / "mine.properties").c_str(), &info);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(locked)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"mine.properties", "root.properties"}));
  EXPECT_TRUE(std::filesystem::is_symlink(base / "server" / "server.properties"));
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace korvanta
