// Servers started through the commands as the page starts them, with the stand-in server jar
// served by the fake software services and run on the system's Java.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/process.hpp"
#include "fake_relay.hpp"
#include "server_host_fixture.hpp"
#include "servers/server_software.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"

namespace korvanta {
namespace {

using testing::invoke;
using testing::read_file;
using Strings = std::vector<std::string>;

class ServerRun : public ServerHostFixture {};

// A null value is the command's success answer; the three statuses arrive in this order before the
// start counts as running.
TEST_F(ServerRun, StartRunsUntilStopped) {
  // start_args also records "srv", so TearDown kills it if an assertion below ends the test early.
  ASSERT_EQ(invoke(host, "server_start", start_args("srv", "paper")).value(), nullptr);
  ASSERT_TRUE(wait_for_status("srv", "running"));
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "starting", "running"}));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Downloading paper server..."));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Starting paper on port 25565..."));
  // stderr has its own pipe and reader: its line may land after "running".
  EXPECT_TRUE(wait_for_line("srv", "[standin] stderr is open"));
  // A second start of an id that is running is refused with this message and leaves the first run
  // alone.
  EXPECT_EQ(invoke(host, "server_start", start_args("srv", "paper")).error(), "This server is already running.");

  EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "srv"}, {"command", " /list "}}));
  ASSERT_TRUE(wait_for_line("srv", "[standin] command: [list]"));

  // The stop answers null right away; "stopping" and "stopped" follow as statuses, and the clean
  // exit is logged with code 0.
  ASSERT_EQ(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "paper"}}).value(), nullptr);
  ASSERT_TRUE(wait_for_status("srv", "stopped"));
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "starting", "running", "stopping", "stopped"}));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Server exited (exit code: 0)."));
  // Once the run has ended, console commands are refused with this message.
  EXPECT_EQ(invoke(host, "server_command", Json{{"id", "srv"}, {"command", "list"}}).error(),
            "The server isn't running.");

  const auto dir = server_folder("srv");
  // The EULA file is written only because start_args sets eulaAccepted to true.
  EXPECT_EQ(read_file(dir / "eula.txt"), "# Accepted in Korvanta\neula=true\n");
  // The properties file holds the motd given in the config and the server-port taken from the
  // config's port, 25565.
  EXPECT_EQ(read_file(dir / "server.properties"), "motd=Test server\nserver-port=25565\n");
  // The installed jar is named after the type and the version, here paper and 26.3.
  EXPECT_TRUE(std::filesystem::exists(dir / "server-paper-26.3.jar"));
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "server.properties"}}).value(),
            "motd=Test server\nserver-port=25565\n");
}

// A server printing Latin-1 (a Java under a Latin-1 locale, a plugin) shows U+FFFD in its place,
// and its console goes on: the start-up after it, the ready line, the answers to commands.
TEST_F(ServerRun, OutputThatIsNotUtf8ShowsReplacementCharactersAndTheConsoleGoesOn) {
  ASSERT_EQ(invoke(host, "server_start", start_args("latin", "paper", {"-Dstandin.latin1=true"})).value(), nullptr);
  ASSERT_TRUE(wait_for_status("latin", "running"));
  EXPECT_TRUE(log_has("latin", "[standin] Caf\xef\xbf\xbd"));
  // A command still answers after the bad byte, so reading the output did not stop at it.
  EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "latin"}, {"command", "list"}}));
  EXPECT_TRUE(wait_for_line("latin", "[standin] command: [list]"));
}

TEST_F(ServerRun, StopDuringInstallationCancels) {
  // The purpur download never answers, so the run is held in its download step for as long as the
  // test likes.
  fakes().on("GET", "purpur", "/v2/purpur/26.3/latest/download", fakes::Reply::stall());
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "purpur")));
  ASSERT_TRUE(wait_for_line("srv", "[Korvanta] Downloading purpur server..."));
  // The stop lands while the download hangs; the run must end without ever reaching "starting".
  ASSERT_EQ(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "purpur"}}).value(), nullptr);
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "stopped"}));
  // The cancel line is already the last log line when the stop returns.
  EXPECT_EQ(server_log("srv").back(), "[Korvanta] Cancelled.");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may follow
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "stopped"}));
  // No jar, not even a partial one, is left under its cache name.
  EXPECT_FALSE(std::filesystem::exists(server_folder("srv") / "server-purpur-26.3.jar"));
}

TEST_F(ServerRun, KillEndsTheProcess) {
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "vanilla")));
  ASSERT_TRUE(wait_for_status("srv", "running"));
  const auto pid = standin_pid("srv");
  ASSERT_TRUE(pid);
  ASSERT_EQ(invoke(host, "server_kill", Json{{"id", "srv"}}).value(), nullptr);
  // The kill answers only once the run is over: "stopped" is already the last status, with no
  // waiting.
  EXPECT_EQ(statuses("srv").back(), "stopped");
  EXPECT_EQ(server_log("srv").back(), "[Korvanta] Server killed.");
  // wait_until_gone polls kill(pid, 0) up to 200 times at 50 ms, so the process must be gone
  // within about 10 seconds.
  EXPECT_TRUE(wait_until_gone(*pid));
  // A later start of the same id is accepted again.
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "vanilla")));
  // occurrence 2, since the first run's "running" is still among the recorded events.
  ASSERT_TRUE(wait_for_status("srv", "running", 2));
  ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", "srv"}}));
}

TEST_F(ServerRun, ACrashRestartsWithFilesWrittenAgainAndNothingInstalledAgain) {
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "paper", {"-Dstandin.crashes=1"}, true)));
  ASSERT_TRUE(wait_for_status("srv", "running"));
  const auto requests_after_install = fake_requests().size();
  ASSERT_TRUE(wait_for_line("srv", "[Korvanta] The server crashed. Restarting in 5 seconds..."));
  std::filesystem::remove(server_folder("srv") / "eula.txt");
  ASSERT_TRUE(wait_for_status("srv", "running", 2));
  // The "starting" before the wait and the one after it, stamped when they were sent.
  std::vector<std::chrono::steady_clock::time_point> starting;
  for (const auto& event : app.events())
    if (event.name == "server-status" && event.payload["status"] == "starting") starting.push_back(event.at);
  // Three "starting" statuses: the first start, the one sent as the wait begins, and the one after
  // it; only this server runs, so no id filter is needed.
  ASSERT_EQ(starting.size(), 3u);
  // The gap between the second and third "starting" is the restart wait, at least 5 seconds.
  EXPECT_GE(starting[2] - starting[1], std::chrono::seconds(5));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Server exited (exit code: 1)."));
  EXPECT_TRUE(log_has("srv", "[standin] run: 2"));
  EXPECT_TRUE(std::filesystem::exists(server_folder("srv") / "eula.txt"));
  // No new request at all: the restart reuses the installed jar.
  EXPECT_EQ(fake_requests().size(), requests_after_install);
  // The restart passes through "starting" twice, around the wait, and never goes back to
  // "preparing".
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "starting", "running", "starting", "starting", "running"}));
  ASSERT_TRUE(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "paper"}}));
  ASSERT_TRUE(wait_for_status("srv", "stopped"));
}

TEST_F(ServerRun, NoRestartAfterAStopWasAskedOrWithoutAutoRestart) {
  // This server fails while stopping; the stop was asked, so it is not restarted.
  ASSERT_TRUE(invoke(host, "server_start", start_args("asked", "paper", {"-Dstandin.stopCode=1"}, true)));
  ASSERT_TRUE(wait_for_status("asked", "running"));
  ASSERT_TRUE(invoke(host, "server_stop", Json{{"id", "asked"}, {"serverType", "paper"}}));
  ASSERT_TRUE(wait_for_status("asked", "stopped"));
  EXPECT_TRUE(log_has("asked", "[Korvanta] Server exited (exit code: 1)."));

  ASSERT_TRUE(invoke(host, "server_start", start_args("once", "paper", {"-Dstandin.crashes=5"}, false)));
  ASSERT_TRUE(wait_for_status("once", "stopped"));
  EXPECT_TRUE(log_has("once", "[Korvanta] Server exited (exit code: 1)."));

  // A clean exit is not a crash, whatever the setting.
  ASSERT_TRUE(invoke(host, "server_start",
                     start_args("clean", "paper", {"-Dstandin.lines=1", "-Dstandin.exit=true"}, true)));
  ASSERT_TRUE(wait_for_status("clean", "stopped"));
  EXPECT_TRUE(log_has("clean", "[Korvanta] Server exited (exit code: 0)."));
  for (const char* id : {"asked", "once", "clean"}) {
    EXPECT_FALSE(log_has(id, "[Korvanta] The server crashed. Restarting in 5 seconds...")) << id;
    EXPECT_EQ(statuses(id).back(), "stopped");
  }
}

TEST_F(ServerRun, StopAndKillDuringTheRestartWaitEndTheRun) {
  // Each server crashes on every run and has auto_restart on, so both enter the 5-second restart
  // wait.
  for (const char* id : {"stopped", "killed"})
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, "paper", {"-Dstandin.crashes=5"}, true)));
  // The wait has begun once the crash line and the second "starting" are out; a stop any earlier
  // may rightly cut that status off.
  for (const char* id : {"stopped", "killed"}) {
    ASSERT_TRUE(wait_for_line(id, "[Korvanta] The server crashed. Restarting in 5 seconds..."));
    ASSERT_TRUE(wait_for_status(id, "starting", 2));
  }
  // The stop and the kill both land during the wait and answer null at once.
  ASSERT_EQ(invoke(host, "server_stop", Json{{"id", "stopped"}, {"serverType", "paper"}}).value(), nullptr);
  ASSERT_EQ(invoke(host, "server_kill", Json{{"id", "killed"}}).value(), nullptr);
  EXPECT_EQ(server_log("stopped").back(), "[Korvanta] Cancelled.");
  EXPECT_EQ(server_log("killed").back(), "[Korvanta] Server killed.");
  // Past the end of the wait nothing has started again.
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  for (const char* id : {"stopped", "killed"}) {
    // The run ends from the wait's "starting" straight to "stopped", with no second "running".
    EXPECT_EQ(statuses(id), (Strings{"preparing", "starting", "running", "starting", "stopped"})) << id;
    EXPECT_FALSE(log_has(id, "[standin] run: 2")) << id;
  }
}

TEST_F(ServerRun, AReadyLineRightBeforeTheExitNeverOutlivesTheFinalStatus) {
  // The ready line comes last in about 60 KiB of output, and the process exits right after it.
  const std::string ready = "[Server thread/INFO]: Done (1.234s)! For help, type \"help\"";
  // 20 runs in 4 batches of 5 running side by side, to give the race between the last line and the
  // exit many chances.
  constexpr int kRuns = 20;
  constexpr int kSideBySide = 5;
  for (int batch = 0; batch < kRuns / kSideBySide; ++batch) {
    std::vector<std::string> ids;
    // Batch 1 gives ids ready5 to ready9, so every run has an id of its own.
    for (int i = 0; i < kSideBySide; ++i) ids.push_back("ready" + std::to_string(batch * kSideBySide + i));
    for (const auto& id : ids)
      ASSERT_TRUE(invoke(host, "server_start",
                         start_args(id, "paper", {"-Dstandin.lines=2000", "-Dstandin.readyLast=true",
                                                  "-Dstandin.exit=true"})));
    for (const auto& id : ids) {
      // The ready line may be awaited after "stopped", since it can be read late; either way no
      // "running" may follow the final status.
      ASSERT_TRUE(wait_for_status(id, "stopped")) << id;
      ASSERT_TRUE(wait_for_line(id, ready)) << id;
      EXPECT_EQ(statuses(id), (Strings{"preparing", "starting", "running", "stopped"})) << id;
      const auto lines = server_log(id);
      // The exit line is last, so the ready line was logged before it rather than after.
      EXPECT_EQ(lines.back(), "[Korvanta] Server exited (exit code: 0).") << id;
    }
  }
}

TEST_F(ServerRun, AKillDuringHeavyOutputIsTheLastStatus) {
  // Ready lines keep coming in the output that is still on its way when the kill lands.
  ASSERT_TRUE(invoke(host, "server_start",
                     start_args("busy", "paper", {"-Dstandin.lines=2000000", "-Dstandin.readyEvery=100"})));
  ASSERT_TRUE(wait_for_line("busy", "[Server thread/INFO]: line 1000"));
  ASSERT_EQ(invoke(host, "server_kill", Json{{"id", "busy"}}).value(), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // room for late statuses to show
  // However much output was still queued, no late "running" from a ready line comes after the
  // kill's "stopped".
  EXPECT_EQ(statuses("busy").back(), "stopped");
}

TEST_F(ServerRun, AFloodIsHeldBackWhileThePageIsFullAndAKillStillEndsItAtOnce) {
  ASSERT_TRUE(invoke(host, "server_start", start_args("flood", "paper", {"-Dstandin.lines=50000000"})));
  ASSERT_TRUE(wait_for_line("flood", "[Server thread/INFO]: line 1000"));
  // page_full makes the recording app take nothing, so the readers hold the server's output back.
  app.page_full = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // readers see the full page
  // The count taken after the readers have seen the full page must not grow while it stays full.
  const std::size_t held = server_log("flood").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server_log("flood").size(), held) << "no line is read while the page takes none";

  const auto pid = standin_pid("flood");
  ASSERT_TRUE(pid);
  // The kill still answers at once and ends the process, although output reading is held back.
  ASSERT_EQ(invoke(host, "server_kill", Json{{"id", "flood"}}).value(), nullptr);
  EXPECT_EQ(statuses("flood").back(), "stopped");
  EXPECT_TRUE(wait_until_gone(*pid)) << "the held-back run ended with its process";
}

// The process whose working folder is `folder` (the server's Java), found without its output.
std::optional<int> process_in(const std::filesystem::path& folder) {
  // If /proc can't be read, the loop runs zero times and nullopt is returned.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::error_code unreadable;
    // Entries whose cwd link can't be read give an empty path, which never matches the server
    // folder.
    if (std::filesystem::read_symlink(entry.path() / "cwd", unreadable) == folder)
      return std::stoi(entry.path().filename().string());
  }
  return std::nullopt;
}

TEST_F(ServerRun, ARunsLastLinesReachAPageThatTookNothingWhileItEnded) {
  // The page takes nothing from before the start until well after the exit: the whole output,
  // ready line and all, waits in the pipes while the server prints and exits.
  app.page_full = true;
  // The page is full from before the start; the test expects Korvanta's own start line to be
  // logged all the same, with only the server's output held back.
  ASSERT_TRUE(invoke(host, "server_start", start_args("late", "paper", {"-Dstandin.lines=1000", "-Dstandin.exit=true"})));
  ASSERT_TRUE(wait_for_line("late", "[Korvanta] Starting paper on port 25565..."));
  std::optional<int> pid;
  for (int i = 0; i < 200 && !pid; ++i) {
    pid = process_in(server_folder("late"));
    if (!pid) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(pid);
  ASSERT_TRUE(wait_until_gone(*pid));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // longer than the pipes are kept after an exit
  app.page_full = false;

  ASSERT_TRUE(wait_for_status("late", "stopped"));
  const auto lines = server_log("late");
  // Only lines before the exit line count, so all 1000 numbered lines must have been logged ahead
  // of it.
  const auto exit = std::find(lines.begin(), lines.end(), "[Korvanta] Server exited (exit code: 0).");
  ASSERT_NE(exit, lines.end());
  Strings numbered;
  for (auto line = lines.begin(); line != exit; ++line)
    if (line->starts_with("[Server thread/INFO]: line ")) numbered.push_back(*line);
  ASSERT_EQ(numbered.size(), 1000u) << "every line, before the exit line";
  EXPECT_EQ(numbered.back(), "[Server thread/INFO]: line 1000");
  EXPECT_EQ(statuses("late"), (Strings{"preparing", "starting", "running", "stopped"}));
}

TEST_F(ServerRun, AStuckConsoleGivesUpAndTheNextCommandArrivesAsItsOwnLine) {
  // "deaf" reads its console only 7 seconds after start-up; a command longer than a pipe holds
  // cannot be written whole before then.
  ASSERT_TRUE(invoke(host, "server_start", start_args("deaf", "paper", {"-Dstandin.deafFor=7000"})));
  // A second server, so a command to it can be timed while the deaf one's console is blocked.
  ASSERT_TRUE(invoke(host, "server_start", start_args("other", "paper")));
  for (const char* id : {"deaf", "other"}) ASSERT_TRUE(wait_for_status(id, "running")) << id;

  // 65539 bytes, longer than a pipe holds, so the write to "deaf" can't finish while it isn't
  // reading.
  const std::string long_command(65539, 'x');
  std::atomic<bool> answered = false;
  CommandResult stuck;
  // The blocking command runs on its own thread; answered tells whether it has returned yet.
  std::thread sender([&] {
    stuck = invoke(host, "server_command", Json{{"id", "deaf"}, {"command", long_command}});
    answered = true;
  });
  // The pause lets the stuck command reach its write before the other server is asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "other"}, {"command", "list"}}));
  const auto took = std::chrono::steady_clock::now() - asked;
  // Answered while the stuck command still waits (today's figure is printed, not judged).
  EXPECT_FALSE(answered);
  std::cout << "[ figure ] another server's command answered in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  sender.join();
  // The stuck write gives up with this error instead of waiting for the deaf server.
  EXPECT_EQ(stuck.error(), "The server console isn't taking input.");

  // The stop command reaches "deaf" once it reads its console, and it stops.
  ASSERT_EQ(invoke(host, "server_stop", Json{{"id", "deaf"}, {"serverType", "paper"}}).value(), nullptr);
  ASSERT_TRUE(wait_for_status("deaf", "stopped"));
  // Its echo is longer than a console line: the console shows the line's start and says so.
  EXPECT_TRUE(log_has("deaf", ("[standin] command: [" + long_command + "]").substr(0, kMaxLineBytes)));
  EXPECT_TRUE(log_has("deaf", std::string(kLineCutNotice)));
  EXPECT_TRUE(log_has("deaf", "[standin] command: [stop]"));
  EXPECT_TRUE(log_has("other", "[standin] command: [list]"));
}

TEST_F(ServerRun, ADownloadThatFailsItsChecksumLeavesNoCacheFile) {
  // The vanilla jar is checked against the version file's SHA-1, Paper's against its SHA-256.
  Json version = fakes::served_version_file(fakes(), "26.3");
  const std::string jar_path = "/v1/objects/wrong/server.jar";
  version["downloads"]["server"] = {{"sha1", std::string(40, '0')}, {"url", fakes().base_url("piston_data") + jar_path}};
  version["javaVersion"]["majorVersion"] = 17;
  fakes().on("GET", "piston_meta", fakes::version_file_path(fakes(), "26.3"), fakes::Reply::json(version));
  fakes().on("GET", "piston_data", jar_path, fakes::Reply::shared_bytes(fakes::standin_server_jar()));
  // One Paper build whose SHA-256 is likewise made up, served from the fake papermc service.
  Json builds = Json::array({{{"id", 7},
                              {"downloads",
                               {{"server:default",
                                 {{"name", "paper-26.3-7.jar"},
                                  {"checksums", {{"sha256", std::string(64, 'a')}}},
                                  {"url", fakes().base_url("papermc") + "/jars/paper-26.3-7.jar"}}}}}}});
  fakes().on("GET", "papermc", "/v3/projects/paper/versions/26.3/builds", fakes::Reply::json(builds));

  for (const char* type : {"vanilla", "paper"}) {
    // The id equals the type, so each run has its own folder to check.
    ASSERT_TRUE(invoke(host, "server_start", start_args(type, type)));
    ASSERT_TRUE(wait_for_status(type, "error")) << type;
    // The error message names the checksum; the message is printed on failure.
    EXPECT_NE(last_status_message(type).value_or("").find("checksum"), std::string::npos)
        << type << ": " << last_status_message(type).value_or("");
    // Neither the cache file nor anything half-written is left.
    std::vector<std::string> left;
    // Every regular file under the server's folder, at any depth, is listed; the list must be
    // empty.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server_folder(type)))
      if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << type << ": " << left.front();
  }
}

TEST_F(ServerRun, ACachedJarIsUsedWithoutAnyRequestForTheType) {
  const auto dir = server_folder("srv");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(KORVANTA_STANDIN_SERVER_JAR, dir / "server-pufferfish-26.3.jar");
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "pufferfish")));
  ASSERT_TRUE(wait_for_status("srv", "running"));
  // The only requests are for the version file; no request for pufferfish is made.
  for (const auto& request : fake_requests()) EXPECT_TRUE(request.starts_with("piston_meta ")) << request;
  EXPECT_FALSE(log_has("srv", "[Korvanta] Downloading pufferfish server..."));
  ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", "srv"}}));
}

TEST_F(ServerRun, UnsupportedTypesAndBadAnswersEndWithAnError) {
  struct Case {
    std::string type;
    std::string error;
  };
  // Types are matched as given: "Paper" with a capital letter, a path-like type and pufferfish
  // without a cached jar are all refused.
  const Case cases[] = {
      {"Paper", "\"Paper\" servers aren't supported for 26.3."},
      {"../paper", "\"../paper\" servers aren't supported for 26.3."},
      {"pufferfish", "\"pufferfish\" servers aren't supported for 26.3."},
  };
  int run = 0;
  for (const auto& c : cases) {
    // Each case gets its own id, srv1 to srv3, so earlier statuses don't mix in.
    const std::string id = "srv" + std::to_string(++run);
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, c.type)));
    ASSERT_TRUE(wait_for_status(id, "error"));
    EXPECT_EQ(last_status_message(id), c.error);
    EXPECT_EQ(server_log(id).back(), "[Korvanta] " + c.error);
    // No folder named paper appears next to the server folders, where "../paper" taken as a path
    // would land.
    EXPECT_FALSE(std::filesystem::exists(server_folder(id).parent_path() / "paper")) << c.type;
  }
  const std::string builds = "/v3/projects/folia/versions/26.3/builds";
  // An empty build list gives the "no builds" message rather than a failure of the request.
  fakes().on("GET", "papermc", builds, fakes::Reply::json(Json::array()));
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "folia")));
  ASSERT_TRUE(wait_for_status("srv", "error"));
  EXPECT_EQ(last_status_message("srv"), "folia has no builds for 26.3 yet.");

  // The provider's own refusal reaches the page unchanged.
  fakes().on("GET", "papermc", builds, fakes::Reply::status_only(404));
  ASSERT_TRUE(invoke(host, "server_start", start_args("gone", "folia")));
  ASSERT_TRUE(wait_for_status("gone", "error"));
  const std::string url = fakes().base_url("papermc") + builds;
  EXPECT_EQ(last_status_message("gone"),
            "Request to " + url + " failed: HTTP status client error (404 Not Found) for url (" + url + ")");
}

TEST_F(ServerRun, EveryDownloadedTypeInstallsAndStarts) {
  // Each type is started with its own id, checked for its jar name, and killed before the next one
  // starts.
  for (const char* type : {"vanilla", "folia", "purpur", "leaf", "fabric", "sponge"}) {
    const std::string id = std::string("t-") + type;
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, type))) << type;
    ASSERT_TRUE(wait_for_status(id, "running")) << type << ": " << last_status_message(id).value_or("");
    EXPECT_TRUE(std::filesystem::exists(server_folder(id) / ("server-" + std::string(type) + "-26.3.jar")));
    ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", id}}));
  }
}

TEST_F(ServerRun, AProxyNeedsNoEulaAndStopsWithEnd) {
  for (const char* type : {"korvanta", "bungeecord"}) {
    const std::string id = std::string("p-") + type;
    auto args = start_args(id, type);
    // The EULA is not accepted and the port is moved to 25600; proxies run anyway.
    args["config"]["eulaAccepted"] = false;
    args["config"]["port"] = 25600;
    ASSERT_TRUE(invoke(host, "server_start", args)) << type;
    ASSERT_TRUE(wait_for_status(id, "running")) << type << ": " << last_status_message(id).value_or("");
    ASSERT_TRUE(invoke(host, "server_stop", Json{{"id", id}, {"serverType", type}}));
    ASSERT_TRUE(wait_for_status(id, "stopped"));
    EXPECT_TRUE(log_has(id, "[standin] command: [end]"));
    EXPECT_FALSE(std::filesystem::exists(server_folder(id) / "eula.txt"));
    EXPECT_FALSE(std::filesystem::exists(server_folder(id) / "server.properties"));
  }
  EXPECT_TRUE(log_has("p-korvanta", "[INFO]: Listening on /0.0.0.0:25600"));
  // The port reaches the korvanta proxy as a --port argument.
  EXPECT_TRUE(log_has("p-korvanta", "[standin] args: --port 25600"));
}

// The proxy is started all the same (this one fails on its own, as the real one would), and its
// console says, right after the port asked for, why the proxy keeps its own.
TEST_F(ServerRun, AProxyWhoseConfigIsNoFileSaysItKeepsItsOwnPort) {
  // A folder named config.yml makes reading the proxy config fail with "Is a directory".
  std::filesystem::create_directories(server_folder("p-folder") / "config.yml");
  auto args = start_args("p-folder", "bungeecord");
  args["config"]["port"] = 25600;
  ASSERT_TRUE(invoke(host, "server_start", args));
  const std::string notice = "[Korvanta] Couldn't read config.yml: Is a directory; the proxy keeps its own port.";
  ASSERT_TRUE(wait_for_line("p-folder", notice)) << last_status_message("p-folder").value_or("");
  const auto lines = server_log("p-folder");
  const auto found = std::find(lines.begin(), lines.end(), notice);
  // The notice isn't the first line, so found[-1] is a valid line.
  ASSERT_NE(found, lines.begin());
  EXPECT_EQ(found[-1], "[Korvanta] Starting bungeecord on port 25600...");
  // The proxy's own run still begins after the notice.
  EXPECT_TRUE(wait_for_line("p-folder", "[standin] run: 1"));
}

// ':' separates the entries of Java's class path: a data folder holding one still runs servers,
// since Java is told of its jar from the server folder it starts in.
TEST_F(ServerRun, ADataFolderHoldingAColonStartsServers) {
  // An app, states and host of its own, so this case has its own data folder and events; the
  // fixture's host is not used.
  testing::RecordingApp colon_app("-a:b");
  SharedStates colon_states;
  testing::CommandHost colon_host{colon_app, colon_states};
  const auto statuses_in = [](const std::vector<testing::RecordedEvent>& events) {
    Strings found;
    for (const auto& event : events)
      if (event.name == "server-status") found.push_back(event.payload["status"]);
    return found;
  };
  ASSERT_TRUE(invoke(colon_host, "server_start", start_args("colon", "vanilla")));
  // Waits until three statuses are out, then checks that they are the usual start-up ones in
  // order.
  EXPECT_TRUE(colon_app.wait_for([&](const auto& events) { return statuses_in(events).size() >= 3; }));
  EXPECT_EQ(statuses_in(colon_app.events()), (Strings{"preparing", "starting", "running"}));
  ASSERT_TRUE(invoke(colon_host, "server_kill", Json{{"id", "colon"}}));
  EXPECT_TRUE(colon_app.wait_for([&](const auto& events) { return statuses_in(events).back() == "stopped"; }));
}

TEST_F(ServerRun, TwoServersSideBySideKeepTheirLinesApart) {
  for (const char* id : {"one", "two"})
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, "paper", {"-Dstandin.lines=20000"})));
  // Both servers print 20000 numbered lines at the same time.
  for (const char* id : {"one", "two"}) ASSERT_TRUE(wait_for_line(id, "[Server thread/INFO]: line 20000"));
  for (const char* id : {"one", "two"}) {
    const auto lines = server_log(id);
    std::vector<std::string> numbered;
    for (const auto& line : lines)
      if (line.starts_with("[Server thread/INFO]: line ")) numbered.push_back(line);
    ASSERT_EQ(numbered.size(), 20000u) << id;
    for (std::size_t i = 0; i < numbered.size(); ++i)
      ASSERT_EQ(numbered[i], "[Server thread/INFO]: line " + std::to_string(i + 1)) << id;
    EXPECT_TRUE(log_has(id, std::string("[Korvanta] Starting paper on port 25565...")));
  }
  for (const char* id : {"one", "two"}) ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", id}}));
}

TEST_F(ServerRun, APageLoadedAfreshIsHandedEachServersStateShareAndConsole) {
  fakes::FakeRelay relay;
  // The fake relay stands in as the tunnel relay, so server_tunnel_start can open a share.
  relay.use_as_tunnel_relay();
  // kept(name) gives what the app holds for that event name, what a freshly loaded page would be
  // handed.
  const auto kept = [this] { return app.kept("server-status"); };
  const auto shared_address = [this] {
    const auto shares = app.kept("server-share");
    return shares.size() == 1 ? shares[0]["publicAddress"] : Json("no single share");
  };
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "paper")));
  ASSERT_TRUE(wait_for_status("srv", "running"));
  EXPECT_EQ(kept(), std::vector<Json>{Json::parse(R"({"id":"srv","status":"running","message":null})")});
  const auto tail = app.kept("server-log-tail");
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0]["id"], "srv");
  // The kept tail equals every console line sent so far, in the same order.
  EXPECT_EQ(tail[0]["lines"].get<std::vector<std::string>>(), app.lines("server-log", "srv"))
      << "the console's lines so far, in order";

  const auto shared = invoke(host, "server_tunnel_start", Json{{"id", "srv"}, {"port", 25565}});
  ASSERT_TRUE(shared) << shared.error();
  // The expected share: a tunnel, at the address the answer gave, with a null warning.
  const Json address{{"kind", "tunnel"}, {"address", (*shared)["address"]}, {"warning", nullptr}};
  EXPECT_EQ(shared_address(), address) << "the share the answer named";
  const auto sent = app.events();
  const auto opened = std::find_if(sent.begin(), sent.end(), [&](const testing::RecordedEvent& event) {
    return event.name == "server-share" && event.payload["publicAddress"] == address;
  });
  ASSERT_NE(opened, sent.end()) << "the address is sent as it arrives";
  EXPECT_EQ(opened->payload["pending"], nullptr);
  // An earlier share event marked pending "tunnel" came before the one with the address.
  EXPECT_TRUE(std::any_of(sent.begin(), opened, [](const testing::RecordedEvent& event) {
    return event.name == "server-share" && event.payload["pending"] == "tunnel";
  })) << "the request was sent pending first";
  ASSERT_TRUE(invoke(host, "server_tunnel_stop", Json{{"id", "srv"}}));
  // After the tunnel stops, no share is kept.
  EXPECT_EQ(shared_address(), nullptr);

  ASSERT_TRUE(invoke(host, "server_tunnel_start", Json{{"id", "srv"}, {"port", 25565}}));
  ASSERT_TRUE(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "paper"}}));
  // Right after the stop returns, the single kept status is "stopping" and the share is still
  // kept.
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_EQ(kept()[0]["status"], "stopping");
  EXPECT_EQ(shared_address()["kind"], "tunnel") << "the share lasts while the server does";
  ASSERT_TRUE(wait_for_status("srv", "stopped"));
  EXPECT_EQ(kept(), std::vector<Json>{Json::parse(R"({"id":"srv","status":"stopped","message":null})")})
      << "a stopped server is handed to a page as stopped";
  // Once stopped, the share is gone while the status and the last lines stay.
  EXPECT_EQ(app.kept("server-share"), std::vector<Json>{}) << "with no share";
  const auto last_tail = app.kept("server-log-tail");
  ASSERT_EQ(last_tail.size(), 1u) << "and its last lines";
  EXPECT_EQ(last_tail[0]["lines"].get<std::vector<std::string>>(), app.lines("server-log", "srv"));

  // The next run begins with none of them; a killed run's own late sends are cut off.
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "paper")));
  ASSERT_TRUE(wait_for_status("srv", "running", 2));
  // The tail's size counted back from the end of the whole log gives the first line of this run.
  const auto first_of_run = app.lines("server-log", "srv").size() - app.kept("server-log-tail")[0]["lines"].size();
  EXPECT_EQ(app.lines("server-log", "srv").at(first_of_run), "[Korvanta] Starting paper on port 25565...")
      << "the tail holds this run's lines only";
  ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", "srv"}}));
  // The pause gives any late sends from the killed run time to arrive; the kept state must still
  // end with the kill.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(kept(), std::vector<Json>{Json::parse(R"({"id":"srv","status":"stopped","message":null})")});
  EXPECT_EQ(app.kept("server-log-tail")[0]["lines"].back(), "[Korvanta] Server killed.");
}

}  // namespace
}  // namespace korvanta
