// Servers started through the commands as the page starts them, with the stand-in server jar
// served by the fake software services and run on the system's Java.

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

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

TEST_F(ServerRun, StartRunsUntilStopped) {
  ASSERT_EQ(invoke(host, "server_start", start_args("srv", "paper")).value(), nullptr);
  ASSERT_TRUE(wait_for_status("srv", "running"));
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "starting", "running"}));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Downloading paper server..."));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Starting paper on port 25565..."));
  // stderr has its own pipe and reader: its line may land after "running".
  EXPECT_TRUE(wait_for_line("srv", "[standin] stderr is open"));
  EXPECT_EQ(invoke(host, "server_start", start_args("srv", "paper")).error(), "This server is already running.");

  EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "srv"}, {"command", " /list "}}));
  ASSERT_TRUE(wait_for_line("srv", "[standin] command: [list]"));

  ASSERT_EQ(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "paper"}}).value(), nullptr);
  ASSERT_TRUE(wait_for_status("srv", "stopped"));
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "starting", "running", "stopping", "stopped"}));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Server exited (exit code: 0)."));
  EXPECT_EQ(invoke(host, "server_command", Json{{"id", "srv"}, {"command", "list"}}).error(),
            "The server isn't running.");

  const auto dir = server_folder("srv");
  EXPECT_EQ(read_file(dir / "eula.txt"), "# Accepted in Korvanta\neula=true\n");
  EXPECT_EQ(read_file(dir / "server.properties"), "motd=Test server\nserver-port=25565\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "server-paper-26.3.jar"));
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "server.properties"}}).value(),
            "motd=Test server\nserver-port=25565\n");
}

TEST_F(ServerRun, StopDuringInstallationCancels) {
  fakes().on("GET", "purpur", "/v2/purpur/26.3/latest/download", fakes::Reply::stall());
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "purpur")));
  ASSERT_TRUE(wait_for_line("srv", "[Korvanta] Downloading purpur server..."));
  ASSERT_EQ(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "purpur"}}).value(), nullptr);
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "stopped"}));
  EXPECT_EQ(server_log("srv").back(), "[Korvanta] Cancelled.");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may follow
  EXPECT_EQ(statuses("srv"), (Strings{"preparing", "stopped"}));
  EXPECT_FALSE(std::filesystem::exists(server_folder("srv") / "server-purpur-26.3.jar"));
}

TEST_F(ServerRun, KillEndsTheProcess) {
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "vanilla")));
  ASSERT_TRUE(wait_for_status("srv", "running"));
  const auto pid = standin_pid("srv");
  ASSERT_TRUE(pid);
  ASSERT_EQ(invoke(host, "server_kill", Json{{"id", "srv"}}).value(), nullptr);
  EXPECT_EQ(statuses("srv").back(), "stopped");
  EXPECT_EQ(server_log("srv").back(), "[Korvanta] Server killed.");
  EXPECT_TRUE(wait_until_gone(*pid));
  // A later start of the same id is accepted again.
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "vanilla")));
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
  ASSERT_EQ(starting.size(), 3u);
  EXPECT_GE(starting[2] - starting[1], std::chrono::seconds(5));
  EXPECT_TRUE(log_has("srv", "[Korvanta] Server exited (exit code: 1)."));
  EXPECT_TRUE(log_has("srv", "[standin] run: 2"));
  EXPECT_TRUE(std::filesystem::exists(server_folder("srv") / "eula.txt"));
  EXPECT_EQ(fake_requests().size(), requests_after_install);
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
  for (const char* id : {"asked", "once"}) {
    EXPECT_FALSE(log_has(id, "[Korvanta] The server crashed. Restarting in 5 seconds...")) << id;
    EXPECT_EQ(statuses(id).back(), "stopped");
  }
}

TEST_F(ServerRun, ACachedJarIsUsedWithoutAnyRequestForTheType) {
  const auto dir = server_folder("srv");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(KORVANTA_STANDIN_SERVER_JAR, dir / "server-pufferfish-26.3.jar");
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "pufferfish")));
  ASSERT_TRUE(wait_for_status("srv", "running"));
  for (const auto& request : fake_requests()) EXPECT_TRUE(request.starts_with("piston_meta ")) << request;
  EXPECT_FALSE(log_has("srv", "[Korvanta] Downloading pufferfish server..."));
  ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", "srv"}}));
}

TEST_F(ServerRun, UnsupportedTypesAndBadAnswersEndWithAnError) {
  struct Case {
    std::string type;
    std::string error;
  };
  const Case cases[] = {
      {"Paper", "\"Paper\" servers aren't supported for 26.3."},
      {"../paper", "\"../paper\" servers aren't supported for 26.3."},
      {"pufferfish", "\"pufferfish\" servers aren't supported for 26.3."},
  };
  int run = 0;
  for (const auto& c : cases) {
    const std::string id = "srv" + std::to_string(++run);
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, c.type)));
    ASSERT_TRUE(wait_for_status(id, "error"));
    EXPECT_EQ(last_status_message(id), c.error);
    EXPECT_EQ(server_log(id).back(), "[Korvanta] " + c.error);
    EXPECT_FALSE(std::filesystem::exists(server_folder(id).parent_path() / "paper")) << c.type;
  }
  fakes().on("GET", "papermc", "/v3/projects/folia/versions/26.3/builds", fakes::Reply::json(Json::array()));
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "folia")));
  ASSERT_TRUE(wait_for_status("srv", "error"));
  EXPECT_EQ(last_status_message("srv"), "folia has no builds for 26.3 yet.");
}

TEST_F(ServerRun, EveryDownloadedTypeInstallsAndStarts) {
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
  EXPECT_TRUE(log_has("p-korvanta", "[standin] args: --port 25600"));
}

TEST_F(ServerRun, TwoServersSideBySideKeepTheirLinesApart) {
  for (const char* id : {"one", "two"})
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, "paper", {"-Dstandin.lines=20000"})));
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

}  // namespace
}  // namespace korvanta
