/*
 * Tests the installer helpers and the logged tool runner. The first group checks the answers read
 * from loader version feeds and the choice of launch target in a server folder. The `ToolRun`
 * fixture runs `/bin/sh` scripts through `run_logged_process` and reads back the "server-log"
 * lines it recorded for "srv". Those tests check line indentation, cut-off long lines, failure
 * texts and killing the child when its task is aborted.
 */
#include "servers/installer_types.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/process.hpp"
#include "servers/tool_run.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using Kind = ServerLaunchTarget::Kind;

TEST(InstallerTypes, ForgeTakesTheRecommendedElseTheLatestBuild) {
  struct Case {
    const char* name;
    const char* promotions;
    std::optional<std::string> version;
  };
  // A "<game>-recommended" build is taken over "<game>-latest", and a non-string recommended value
  // falls back to latest. The answer is the game version, a dash and the build, so "1.2.3" gives
  // "26.3-1.2.3". A build holding "/.." is refused like a missing one.
  const Case cases[] = {
      {"recommended", R"({"promos":{"26.3-latest":"1.2.4","26.3-recommended":"1.2.3"}})", "26.3-1.2.3"},
      {"only latest", R"({"promos":{"26.3-latest":"1.2.4","26.2-recommended":"0.9"}})", "26.3-1.2.4"},
      {"recommended not a string", R"({"promos":{"26.3-recommended":123,"26.3-latest":"1.2.4"}})", "26.3-1.2.4"},
      {"other versions only", R"({"promos":{"26.2-recommended":"0.9"}})", std::nullopt},
      {"promos not an object", R"({"promos":["26.3-latest"]})", std::nullopt},
      {"not an object", R"([])", std::nullopt},
      {"build leaves its folder", R"({"promos":{"26.3-recommended":"1/../../x"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto version = forge_version_of(Json::parse(c.promotions));
    if (c.version) {
      EXPECT_EQ(version.value_or("(failed)"), *c.version) << c.name;
    } else {
      ASSERT_FALSE(version) << c.name;
      EXPECT_EQ(version.error(), "Forge has no build for this version yet.") << c.name;
    }
  }
}

TEST(InstallerTypes, NeoForgeTakesTheLastVersionWithTheGamePrefix) {
  struct Case {
    const char* name;
    const char* answer;
    std::optional<std::string> version;
  };
  // A match needs the game version and a dot, so "26.30.1", a bare "26.3", "v26.3.1" and the
  // number 26.31 are all skipped. Of the matches, the last in list order wins even when it is a
  // beta.
  const Case cases[] = {
      {"last match wins", R"({"versions":["26.3.1","26.3.2","26.30.1","26.3.0-beta"]})", "26.3.0-beta"},
      {"prefix is exact", R"({"versions":["26.30.1","26.3","v26.3.1", 26.31]})", std::nullopt},
      {"unsafe text skipped", R"({"versions":["26.3.1","26.3.2/../x"]})", "26.3.1"},
      {"versions not an array", R"({"versions":"26.3.1"})", std::nullopt},
      {"not an object", R"(["26.3.1"])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto version = neoforge_version_of(Json::parse(c.answer));
    if (c.version) {
      EXPECT_EQ(version.value_or("(failed)"), *c.version) << c.name;
    } else {
      ASSERT_FALSE(version) << c.name;
      EXPECT_EQ(version.error(), "NeoForge has no build for this version yet.") << c.name;
    }
  }
}

TEST(InstallerTypes, QuiltLooksOnlyAtTheFirstInstaller) {
  EXPECT_EQ(quilt_installer_url(Json::parse(R"([{"url":"https://q/a.jar","version":"2"},{"url":"https://q/b.jar"}])"))
                .value_or(""),
            "https://q/a.jar");
  // The second input has a url only in its second entry and still fails, because only the first
  // entry is read.
  for (const char* bad : {R"([])", R"([{"version":"2"},{"url":"https://q/b.jar"}])", R"({"url":"https://q/a.jar"})",
                          R"([{"url":7}])"})
    EXPECT_EQ(quilt_installer_url(Json::parse(bad)).error(), "Couldn't find the Quilt installer.") << bad;
}

TEST(InstallerTypes, LaunchFilesAreTheArgumentFileElseAShimJar) {
  // Only the `data_dir()` of `RecordingApp` is used here.
  testing::RecordingApp app;  // only for its temporary folder
  const Path folder = app.data_dir() / "srv";
  const std::string args_file = "libraries/net/minecraftforge/forge/26.3-1.2.3/unix_args.txt";
  const auto find = [&](const char* prefix) {
    return testing::run_task(find_launch_files(folder, args_file, prefix));
  };

  EXPECT_EQ(find("forge"), std::nullopt);  // no folder at all
  // The capitalized name, the "neoforge-" file and the ".bak" suffix show that a "forge" match
  // needs the exact lowercase prefix with a dash and the ".jar" ending.
  testing::write_file(folder / "Forge-26.3-shim.jar", "");
  testing::write_file(folder / "neoforge-26.3.7-shim.jar", "");
  testing::write_file(folder / "forge-26.3-shim.jar.bak", "");
  EXPECT_EQ(find("forge"), std::nullopt);
  EXPECT_EQ(find("neoforge"), (ServerLaunchTarget{Kind::Jar, folder / "neoforge-26.3.7-shim.jar"}));

  testing::write_file(folder / "forge-26.3-1.2.3-shim.jar", "");
  EXPECT_EQ(find("forge"), (ServerLaunchTarget{Kind::Jar, folder / "forge-26.3-1.2.3-shim.jar"}));
  // Once the argument file exists, it wins over the shim jar that is still in the folder.
  testing::write_file(folder / args_file, "-cp x Main\n");
  EXPECT_EQ(find("forge"), (ServerLaunchTarget{Kind::ArgsFile, folder / args_file}));
}

class ToolRun : public ::testing::Test {
 protected:
  // Each script runs as `sh -c`, so its exit status and its signal death are those of the shell
  // itself.
  Result<> run_shell(const std::string& script, Path working_dir = "/") {
    return testing::run_task(run_logged_process(app, "srv", "/bin/sh", {"-c", script}, std::move(working_dir)));
  }
  std::vector<std::string> console() const { return app.lines("server-log", "srv"); }

  testing::RecordingApp app;
};

TEST_F(ToolRun, OutputIsIndentedAndInTheConsoleBeforeTheResult) {
  // Input is the null device: `cat` ends at once instead of waiting for the keyboard.
  // Latin-1 output shows U+FFFD and what follows it still arrives.
  ASSERT_TRUE(run_shell("cat; printf 'Caf\\351\\n'; echo 'Installing libraries'; pwd; echo warn >&2; "
                        "printf 'crlf\\r\\nno ending'"));
  // Every output line, from stdout or stderr, gains two leading spaces and loses its CR. A final
  // line with no newline is still sent. `pwd` printing "/" shows the default working folder.
  std::vector<std::string> lines = console();
  std::sort(lines.begin(), lines.end());  // the two pipes may interleave
  EXPECT_EQ(lines, (std::vector<std::string>{"  /", "  Caf\xef\xbf\xbd", "  Installing libraries", "  crlf", "  no ending",
                                             "  warn"}));
}

TEST_F(ToolRun, ACutLinesNoticeIsTheHostsOwnAndFollowsTheLineItNames) {
  // The other pipe prints all the while, so its lines could come between the two.
  const std::string script = "(for i in $(seq 1 3000); do echo e$i >&2; done) & "
                             "for i in 1 2 3; do head -c 70000 /dev/zero | tr '\\0' x; echo; done; wait";
  ASSERT_TRUE(run_shell(script));
  const auto lines = console();
  const std::string cut = "  " + std::string(kMaxLineBytes, 'x');
  int notices = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != kLineCutNotice) continue;
    ++notices;
    ASSERT_GT(i, 0u);
    // The cut line keeps exactly `kMaxLineBytes` bytes after its two-space indent, and its notice
    // is the very next console line.
    EXPECT_EQ(lines[i - 1], cut) << "the line before notice " << notices;
  }
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), cut), 3);
}

TEST_F(ToolRun, FailuresNameTheExitStatusOrTheStart) {
  const auto failed = run_shell("for i in 1 2 3; do echo line $i; done; echo broke >&2; exit 1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The installer failed (exit code: 1). See the console for details.");
  // The four console lines are the three stdout lines plus the stderr "broke".
  EXPECT_EQ(console().size(), 4u);

  const auto killed = run_shell("kill -TERM $$");
  // A shell killed by SIGTERM is reported as 128 plus the signal number, which is 143.
  EXPECT_EQ(killed.error(), "The installer failed (exit code: 143). See the console for details.");

  // A program path that can't be started gives a "Couldn't start Java" error instead of an exit
  // code.
  const auto missing = testing::run_task(run_logged_process(app, "srv", "/nonexistent/java", {"-jar", "x.jar"}, "/"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Couldn't start Java: ")) << missing.error();
}

Task<void> run_sleeper(App& app) {
  // The shell prints its own pid and then `exec`s sleep, so the printed pid is the sleeping
  // process that must later die.
  std::vector<std::string> args{"-c", "echo $$; exec sleep 60"};
  (void)co_await run_logged_process(app, "srv", "/bin/sh", std::move(args), "/");
}

TEST_F(ToolRun, AbortingTheTaskKillsTheTool) {
  auto handle = spawn(run_sleeper(app));
  // The first console event is the pid line. The next line reads it and drops the two-space indent
  // through `stoi`.
  ASSERT_TRUE(app.wait_for([](const auto& events) { return !events.empty(); }));
  const int pid = std::stoi(console().at(0));
  handle.abort();
  bool gone = false;
  // `kill(pid, 0)` sends no signal and fails once the process is gone. Polling 200 times at 50 ms
  // gives the kill up to about ten seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace korvanta
