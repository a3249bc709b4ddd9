// Replacing files: a write cut short leaves the old file whole, a planted link is replaced, and
// the files the program rewrites (account, server properties, content manifest) go this way.

#include "common/text_files.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "game/content_sync.hpp"
#include "servers/config_files.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::FileSizeLimit;
using testing::read_file;
using testing::run_task;
using testing::write_file;

std::vector<std::string> names_in(const Path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

mode_t mode_of(const Path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

class ReplaceFile : public ::testing::Test {
 protected:
  testing::RecordingApp app;
  Path dir = app.data_dir();
  void SetUp() override { std::filesystem::create_directories(dir); }
};

TEST_F(ReplaceFile, WritesTheWholeContentWithTheModeAskedAndLeavesNothingElse) {
  const mode_t umask_now = ::umask(022);
  ASSERT_TRUE(replace_file(dir / "plain.txt", "one"));
  ASSERT_TRUE(replace_file(dir / "plain.txt", "two, longer"));
  ASSERT_TRUE(replace_file(dir / "secret", "token", FileAccess::owner_only));
  ::umask(umask_now);
  EXPECT_EQ(read_file(dir / "plain.txt"), "two, longer");
  EXPECT_EQ(read_file(dir / "secret"), "token");
  EXPECT_EQ(mode_of(dir / "plain.txt"), 0644u);
  EXPECT_EQ(mode_of(dir / "secret"), 0600u);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"plain.txt", "secret"}));

  // A folder in the file's place is refused, and no temporary file stays behind.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(replace_file(dir / "folder", "x").error(), "Is a directory");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "plain.txt", "secret"}));
}

// server.properties may hold rcon.password: a file its owner made private stays private when
// the program rewrites it, and keeps its owner where the process may set it.
TEST_F(ReplaceFile, ARewrittenFileKeepsItsModeAndOwner) {
  const mode_t umask_now = ::umask(022);
  const Path server = dir / "servers" / "s1";
  write_file(server / "server.properties", "rcon.password=hunter2\n");
  ::chmod((server / "server.properties").c_str(), 0600);
  const bool may_give_away = ::geteuid() == 0;
  if (may_give_away) {
    ASSERT_EQ(::chown((server / "server.properties").c_str(), 65534, 65534), 0);
  }
  const Result<> merged = run_task(merge_server_properties(server, {{"motd", "Hi"}}, 25565));

  write_file(dir / "shared.txt", "old");
  ::chmod((dir / "shared.txt").c_str(), 0664);
  write_file(dir / "secret", "old");
  ::chmod((dir / "secret").c_str(), 0644);
  const Result<> shared = replace_file(dir / "shared.txt", "new");
  const Result<> secret = replace_file(dir / "secret", "new", FileAccess::owner_only);
  ::umask(umask_now);

  ASSERT_TRUE(merged);
  EXPECT_EQ(read_file(server / "server.properties"), "rcon.password=hunter2\nmotd=Hi\nserver-port=25565\n");
  EXPECT_EQ(mode_of(server / "server.properties"), 0600u);
  if (may_give_away) {
    struct stat info {};
    ::stat((server / "server.properties").c_str(), &info);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  ASSERT_TRUE(shared && secret);
  EXPECT_EQ(mode_of(dir / "shared.txt"), 0664u);  // wider than the umask: kept all the same
  EXPECT_EQ(mode_of(dir / "secret"), 0600u);      // a secret never more than its owner's
}

TEST_F(ReplaceFile, ALinkAtTheTargetIsReplacedAndWhatItNamesIsUntouched) {
  const Path victim = app.data_dir().parent_path() / "victim.txt";
  write_file(victim, "keep");
  std::filesystem::create_symlink(victim, dir / "link.txt");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling.txt");
  ASSERT_TRUE(replace_file(dir / "link.txt", "new"));
  ASSERT_TRUE(replace_file(dir / "dangling.txt", "new"));
  for (const char* name : {"link.txt", "dangling.txt"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name)) << name;
    EXPECT_EQ(read_file(dir / name), "new") << name;
  }
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A server's files are the user's, who may keep them elsewhere: a linked server.properties holding
// rcon.password is rewritten where the link points, stays private, and the link stays a link;
// so do eula.txt and a chain of relative links.
TEST_F(ReplaceFile, AServersLinkedFilesAreRewrittenWhereTheLinksPoint) {
  const mode_t umask_now = ::umask(022);
  const Path kept = dir.parent_path() / "kept";
  const Path server = dir / "servers" / "s1";
  write_file(kept / "server.properties", "rcon.password=hunter2\n");
  ::chmod((kept / "server.properties").c_str(), 0600);
  write_file(kept / "eula.txt", "eula=false\n");
  std::filesystem::create_directories(server);
  std::filesystem::create_symlink(kept / "server.properties", server / "server.properties");
  std::filesystem::create_symlink("eula-link", server / "eula.txt");
  std::filesystem::create_symlink("../../../kept/eula.txt", server / "eula-link");
  const auto written = run_task(write_config_files(server, "paper", 25565, {{"motd", "Hi"}}));
  ::umask(umask_now);

  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(std::filesystem::is_symlink(server / "server.properties"));
  EXPECT_TRUE(std::filesystem::is_symlink(server / "eula.txt"));
  EXPECT_EQ(read_file(kept / "server.properties"), "rcon.password=hunter2\nmotd=Hi\nserver-port=25565\n");
  EXPECT_EQ(mode_of(kept / "server.properties"), 0600u);
  EXPECT_EQ(read_file(kept / "eula.txt"), "# Accepted in Korvanta\neula=true\n");
  EXPECT_EQ(names_in(kept), (std::vector<std::string>{"eula.txt", "server.properties"}));

  // A link that leads round in a circle is refused, and nothing is written.
  std::filesystem::create_symlink("loop", server / "loop");
  EXPECT_EQ(replace_file(server / "loop", "x", FileAccess::shared, LinkAtPath::follow).error(),
            "Too many levels of symbolic links");
  EXPECT_TRUE(std::filesystem::is_symlink(server / "loop"));
}

// A process that dies part way through the write (here by the size limit's own signal) leaves
// the old file as it was.
TEST_F(ReplaceFile, AWriterKilledPartWayLeavesTheOldFileWhole) {
  const Path file = dir / "server.properties";
  write_file(file, "motd=Old\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)replace_file(file, std::string(4096, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read_file(file), "motd=Old\n");
}

// The program's own rewrites fail with the system's text when the disk takes no more, and the
// file they would have replaced is still whole and still read.
TEST_F(ReplaceFile, RewritesCutShortLeaveTheOldFilesWhole) {
  const Account old_account{"0123abcd", "Alex", std::nullopt, "client"};
  ASSERT_TRUE(run_task(save_account(app, old_account)));
  const std::string old_account_text = read_file(dir / "account.json");

  const Path server = dir / "servers" / "s1";
  const std::string old_properties = "motd=Old\npvp=false\nlevel-seed=42\n";
  write_file(server / "server.properties", old_properties);

  const Path instance = dir / "instances" / "inst";
  const std::string old_manifest = R"({
  "modrinth:a": {"folder": "mods", "file": "a.jar"},
  "modrinth:b": {"folder": "mods", "file": "b.jar"}
})";
  write_file(instance / ".korvanta" / "content.json", old_manifest);
  write_file(instance / "mods" / "a.jar", "a");
  write_file(instance / "mods" / "b.jar", "b");
  LaunchConfig config;
  config.loader = "fabric";
  config.content = {{"modrinth:a", "modrinth", "mod", true}};  // b goes: the manifest changes

  const std::string long_name(200, 'n');
  Result<> account_saved, properties_merged;
  {
    FileSizeLimit limit(8);
    account_saved = run_task(save_account(app, Account{"0123abcd", long_name, std::nullopt, "client"}));
    properties_merged = run_task(merge_server_properties(server, {{"motd", long_name}}, 25565));
    (void)run_task(sync_content(app, "inst", instance, config));
  }
  EXPECT_EQ(account_saved.error(), "File too large");
  EXPECT_EQ(read_file(dir / "account.json"), old_account_text);
  EXPECT_EQ(run_task(load_account(app)), old_account);

  EXPECT_EQ(properties_merged.error(), "Couldn't write server.properties: File too large");
  EXPECT_EQ(read_file(server / "server.properties"), old_properties);

  EXPECT_EQ(read_file(instance / ".korvanta" / "content.json"), old_manifest);
  EXPECT_EQ(names_in(instance / ".korvanta"), std::vector<std::string>{"content.json"});
}

// A server file the user keeps under a second name (a hard link) is rewritten in place, so both
// names see the new settings; one that cannot grow keeps its old text under both. The program's
// own files are still replaced: a planted hard link never lets a write reach the other name.
TEST_F(ReplaceFile, AHardLinkedServerFileIsRewrittenInPlaceForEveryName) {
  const mode_t umask_now = ::umask(022);
  const Path server = dir / "servers" / "s1";
  const Path kept = dir.parent_path() / "kept.properties";
  write_file(kept, "motd=Old\r\n#keep\r\n");
  ::chmod(kept.c_str(), 0604);
  std::filesystem::create_directories(server);
  std::filesystem::create_hard_link(kept, server / "server.properties");
  const Result<> written = run_task(merge_server_properties(server, {{"motd", "Hi"}}, 25565));
  ::umask(umask_now);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(kept), "motd=Hi\n#keep\nserver-port=25565\n");
  EXPECT_TRUE(std::filesystem::equivalent(kept, server / "server.properties"));
  EXPECT_EQ(mode_of(kept), 0604u);
  EXPECT_EQ(names_in(server), std::vector<std::string>{"server.properties"});

  // Cut short half way: the old text is put back whole.
  const std::string before = read_file(kept);
  Result<> cut_short;
  {
    FileSizeLimit limit(before.size() + 8);
    cut_short = run_task(merge_server_properties(server, {{"motd", std::string(200, 'n')}}, 25565));
  }
  EXPECT_EQ(cut_short.error(), "Couldn't write server.properties: File too large");
  EXPECT_EQ(read_file(kept), before);
  EXPECT_TRUE(std::filesystem::equivalent(kept, server / "server.properties"));

  const Path victim = dir.parent_path() / "victim";
  write_file(victim, "keep");
  std::filesystem::create_hard_link(victim, dir / "own.json");
  ASSERT_TRUE(replace_file(dir / "own.json", "new"));
  EXPECT_EQ(read_file(dir / "own.json"), "new");
  EXPECT_EQ(read_file(victim), "keep");
}

// Copies of the program rewriting one file in place at once take turns, so the file ends up holding
// one whole text. A turn held for good by some other program (the game server takes none) holds
// the write back only briefly, never for good.
TEST_F(ReplaceFile, InPlaceRewritesTakeTurnsButNeverWaitForGood) {
  write_file(dir / "a.properties", "start\n");
  std::filesystem::create_hard_link(dir / "a.properties", dir / "b.properties");
  const auto rewrite = [&](const char* name, const std::string& text) {
    return std::async(std::launch::async, [&, name, text] { return replace_file(dir / name, text, FileAccess::shared, LinkAtPath::follow); });
  };
  const std::string longer(5000, '1'), shorter(300, '2');
  for (int round = 0; round < 50; ++round) {
    auto first = rewrite("a.properties", longer);
    auto second = rewrite("b.properties", shorter);
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    const std::string text = read_file(dir / "a.properties");
    ASSERT_TRUE(text == longer || text == shorter) << text.size();
  }

  const int holder = ::open((dir / "a.properties").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  auto held_back = rewrite("b.properties", "new\n");
  const bool answered = held_back.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ::close(holder);  // frees a write that waits
  ASSERT_TRUE(answered);
  EXPECT_TRUE(held_back.get());
  EXPECT_EQ(read_file(dir / "a.properties"), "new\n");
}

TEST_F(ReplaceFile, ALinkPlantedAtTheAccountFileIsReplaced) {
  const Path victim = app.data_dir().parent_path() / "bashrc";
  write_file(victim, "keep");
  std::filesystem::create_symlink(victim, dir / "account.json");
  const Account account{"0123abcd", "Alex", std::nullopt, "client"};
  ASSERT_TRUE(run_task(save_account(app, account)));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "account.json"));
  EXPECT_EQ(run_task(load_account(app)), account);
  EXPECT_EQ(read_file(victim), "keep");
}

// What sits where a file is read but is no plain file, a FIFO nobody writes to, is a failure at
// once: the read never waits for a writer, so a blocking thread is not held for good.
TEST(ReadTextFile, AFifoIsAFailureAtOnce) {
  testing::RecordingApp app;
  std::filesystem::create_directories(app.data_dir());
  const Path fifo = app.data_dir() / "account.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return read_text_file_now(fifo); });
  const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!answered) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // frees the read that waits
  ASSERT_TRUE(answered);
  EXPECT_FALSE(read.get());
  EXPECT_EQ(run_task(load_account(app)), std::nullopt);
}

}  // namespace
}  // namespace korvanta
