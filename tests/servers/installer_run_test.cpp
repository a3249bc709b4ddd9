// Servers whose software a Java tool produces (BuildTools, the Quilt, Forge and NeoForge
// installers), started through the commands: the fakes serve stand-in tools that install the
// stand-in server, and both run on the system's Java.

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "server_host_fixture.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/process_groups.hpp"

namespace korvanta {
namespace {

using testing::invoke;

// What one installer-based type does, as the console and the folders show it.
struct ToolType {
  std::string type;
  std::string download;                      // the tool's download, as "service path"
  std::vector<std::string> announced;        // the host's lines around the tool run
  std::string args;                          // the stand-in's echo of its arguments ("<dir>": server folder)
  std::string result;                        // what the tool leaves, relative to the server folder
  std::string missing_text;                  // the failure when it leaves nothing
  bool works_in_buildtools = false;          // its working folder is the shared buildtools folder
};

const std::vector<ToolType>& tool_types() {
  static const std::vector<ToolType> types = {
      {"spigot", "spigot /jenkins/job/BuildTools/lastSuccessfulBuild/artifact/target/BuildTools.jar",
       {"[Korvanta] Downloading Spigot BuildTools...",
        "[Korvanta] Building Spigot from source. The first build takes 5-10 minutes..."},
       "buildtools args: --rev 26.3 --compile SPIGOT --output-dir <dir>", "spigot-26.3.jar",
       "BuildTools finished but the Spigot jar is missing.", true},
      {"quilt", "quilt_maven /repository/release/org/quiltmc/quilt-installer/0.9.2/quilt-installer-0.9.2.jar",
       {"[Korvanta] Downloading Quilt installer...", "[Korvanta] Installing Quilt server..."},
       "quilt args: install server 26.3 --download-server --install-dir=<dir>", "quilt-server-launch.jar",
       "Quilt installed but quilt-server-launch.jar is missing."},
      {"forge", "forge_maven /net/minecraftforge/forge/26.3-1.2.3/forge-26.3-1.2.3-installer.jar",
       {"[Korvanta] Downloading Forge 26.3-1.2.3 installer...",
        "[Korvanta] Installing Forge 26.3-1.2.3. This can take a few minutes..."},
       "forge args: --installServer", "libraries/net/minecraftforge/forge/26.3-1.2.3/unix_args.txt",
       "Forge installed but its launch files are missing."},
      {"neoforge", "neoforge_maven /releases/net/neoforged/neoforge/26.3.7/neoforge-26.3.7-installer.jar",
       {"[Korvanta] Downloading NeoForge 26.3.7 installer...",
        "[Korvanta] Installing NeoForge 26.3.7. This can take a few minutes..."},
       "neoforge args: --installServer", "libraries/net/neoforged/neoforge/26.3.7/unix_args.txt",
       "NeoForge installed but its launch files are missing."},
  };
  return types;
}

class InstallerRun : public ServerHostFixture {
 protected:
  std::filesystem::path working_folder(const ToolType& tool, const std::string& id) const {
    return tool.works_in_buildtools ? app.data_dir() / "buildtools" : server_folder(id);
  }
  static std::size_t requests_for(const std::string& request) {
    const auto seen = fake_requests();
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), request));
  }
  std::size_t index_of(const std::string& id, const std::string& line) const {
    const auto lines = server_log(id);
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
  }
  // The stand-in's echo of its arguments, with the server folder filled in.
  std::string args_line(const ToolType& tool, const std::string& id) const {
    std::string line = "  [installer] " + tool.args;
    if (const auto at = line.find("<dir>"); at != std::string::npos)
      line.replace(at, 5, path_text(server_folder(id)));
    return line;
  }
  // The jar the tool ran from: BuildTools from its folder, installers from the server's hidden one.
  std::filesystem::path tool_jar(const ToolType& tool, const std::string& id) const {
    if (tool.works_in_buildtools) return std::filesystem::canonical(app.data_dir() / "buildtools") / "BuildTools.jar";
    return server_folder(id) / ".korvanta" / (tool.type == "quilt" ? "quilt-installer.jar" : "installer.jar");
  }
};

TEST_F(InstallerRun, EachToolInstallsOnceAndItsResultServesTheNextStart) {
  // Side by side, as different servers may install.
  for (const auto& tool : tool_types()) ASSERT_TRUE(invoke(host, "server_start", start_args(tool.type, tool.type)));
  for (const auto& tool : tool_types()) {
    const std::string& id = tool.type;
    ASSERT_TRUE(wait_for_status(id, "running")) << id << ": " << last_status_message(id).value_or("");
    const std::size_t starting = index_of(id, "[Korvanta] Starting " + id + " on port 25565...");
    for (const auto& line : tool.announced) EXPECT_LT(index_of(id, line), starting) << line;
    EXPECT_LT(index_of(id, args_line(tool, id)), starting) << args_line(tool, id);
    const auto working = std::filesystem::canonical(working_folder(tool, id));
    EXPECT_LT(index_of(id, "  [installer] working in " + path_text(working)), starting) << id;
    EXPECT_LT(index_of(id, "  [installer] running " + path_text(tool_jar(tool, id))), starting) << id;
    EXPECT_LT(index_of(id, "  [installer] input closed after 0 bytes"), starting) << id;
    EXPECT_LT(index_of(id, "  [installer] stderr is open"), starting) << id;
    EXPECT_LT(index_of(id, "  Installing libraries"), starting) << id;
    EXPECT_TRUE(std::filesystem::exists(server_folder(id) / tool.result)) << id;
    EXPECT_TRUE(log_has(id, "[standin] args: nogui")) << id;  // the stand-in server it installed
    ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", id}}));
  }
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "buildtools" / "BuildTools.jar"));

  for (const auto& tool : tool_types()) ASSERT_TRUE(invoke(host, "server_start", start_args(tool.type, tool.type)));
  for (const auto& tool : tool_types()) {
    const std::string& id = tool.type;
    ASSERT_TRUE(wait_for_status(id, "running", 2)) << id << ": " << last_status_message(id).value_or("");
    EXPECT_EQ(requests_for(tool.download), 1u) << id;
    const auto lines = server_log(id);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), tool.announced.front()), 1) << id;
    ASSERT_TRUE(invoke(host, "server_kill", Json{{"id", id}}));
  }
  // Forge and NeoForge ask for the current build on every start; Spigot and Quilt ask nothing.
  EXPECT_EQ(requests_for("forge_files /net/minecraftforge/forge/promotions_slim.json"), 2u);
  EXPECT_EQ(requests_for("neoforge_maven /api/maven/versions/releases/net/neoforged/neoforge"), 2u);
  EXPECT_EQ(requests_for("quilt_meta /v3/versions/installer"), 1u);
}

TEST_F(InstallerRun, AToolThatFailsOrLeavesNothingEndsTheStartWithAnError) {
  struct Outcome {
    std::string marker;
    bool exits_with_error;
  };
  for (const Outcome& outcome : {Outcome{"standin-installer-fails", true}, Outcome{"standin-installer-leaves-nothing", false}}) {
    for (const auto& tool : tool_types()) {
      const std::string id = tool.type + "-" + outcome.marker.substr(outcome.marker.rfind('-') + 1);
      const auto marker = working_folder(tool, id) / outcome.marker;
      testing::write_file(marker, "");
      ASSERT_TRUE(invoke(host, "server_start", start_args(id, tool.type)));
      ASSERT_TRUE(wait_for_status(id, "error")) << id;
      const std::string expected = outcome.exits_with_error
                                       ? "The installer failed (exit code: 1). See the console for details."
                                       : tool.missing_text;
      EXPECT_EQ(last_status_message(id), expected) << id;
      const auto lines = server_log(id);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "[Korvanta] " + expected) << id;
      if (outcome.exits_with_error) {
        EXPECT_LT(index_of(id, "  [installer] error: the build broke"), lines.size() - 1) << id;
      }
      EXPECT_FALSE(std::filesystem::exists(server_folder(id) / tool.result)) << id;
      std::filesystem::remove(marker);
    }
  }
  // Every attempt fetches BuildTools again.
  EXPECT_EQ(requests_for(tool_types().front().download), 2u);
}

TEST_F(InstallerRun, ServicesWithoutABuildOrWithAPlainHttpInstallerFail) {
  struct Case {
    std::string type;
    std::string service;
    std::string path;
    Json answer;
    std::string error;
    bool whole_text = true;  // else a part of the failure text
  };
  const Case cases[] = {
      {"quilt", "quilt_meta", "/v3/versions/installer", Json::array(), "Couldn't find the Quilt installer."},
      {"forge", "forge_files", "/net/minecraftforge/forge/promotions_slim.json",
       Json{{"promos", {{"26.2-recommended", "0.9.0"}}}}, "Forge has no build for this version yet."},
      {"neoforge", "neoforge_maven", "/api/maven/versions/releases/net/neoforged/neoforge",
       Json{{"versions", {"26.2.1", "26.30.0"}}}, "NeoForge has no build for this version yet."},
      // Code is fetched over HTTPS only, whatever the service names.
      {"quilt", "quilt_meta", "/v3/versions/installer",
       Json::array({{{"url", "http://127.0.0.1:9/quilt-installer.jar"}, {"version", "0.9.2"}}}),
       "Protocol \"http\" not supported", false},
  };
  int run = 0;
  for (const auto& c : cases) {
    fakes().on("GET", c.service, c.path, fakes::Reply::json(c.answer));
    const std::string id = c.type + std::to_string(++run);
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, c.type)));
    ASSERT_TRUE(wait_for_status(id, "error")) << id;
    const std::string message = last_status_message(id).value_or("");
    if (c.whole_text) {
      EXPECT_EQ(message, c.error) << id;
    } else {
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(server_folder(id) / ".korvanta" / "quilt-installer.jar")) << id;
    EXPECT_FALSE(std::filesystem::exists(server_folder(id) / ".korvanta" / "installer.jar")) << id;
  }
}

TEST_F(InstallerRun, StoppingTheServerKillsARunningTool) {
  testing::write_file(server_folder("srv") / "standin-installer-hangs", "");
  ASSERT_TRUE(invoke(host, "server_start", start_args("srv", "forge")));
  std::optional<int> pid;
  ASSERT_TRUE(wait_for_event([&](const ::korvanta::testing::RecordedEvent& event) {
    if (event.name != "server-log") return false;
    const std::string line = event.payload["line"];
    if (line.starts_with("  [installer] pid: ")) pid = std::stoi(line.substr(19));
    return pid.has_value();
  }));
  ASSERT_TRUE(invoke(host, "server_stop", Json{{"id", "srv"}, {"serverType", "forge"}}));
  EXPECT_EQ(statuses("srv").back(), "stopped");
  EXPECT_TRUE(wait_until_gone(*pid));
  for (const auto& line : server_log("srv")) EXPECT_FALSE(line.starts_with("[Korvanta] The installer failed")) << line;
}

TEST_F(InstallerRun, WhatAToolLeftBehindEndsWithItsRunOrWithAStop) {
  // The Forge stand-in starts a child that shares its output and shrugs off TERM, then installs and
  // exits 0. "runs" is left alone and must start its server; "stop" is stopped once the tool ended.
  for (const char* id : {"runs", "stop"}) {
    testing::write_file(server_folder(id) / "standin-installer-leaves-child", "");
    ASSERT_TRUE(invoke(host, "server_start", start_args(id, "forge")));
  }
  auto installer_pid = [&](const std::string& id) {
    std::optional<int> pid;
    for (const auto& line : server_log(id))
      if (line.starts_with("  [installer] pid: ")) pid = std::stoi(line.substr(19));
    return pid;
  };
  ASSERT_TRUE(wait_for_line("stop", "  [installer] wrote libraries/net/minecraftforge/forge/26.3-1.2.3/server.jar"));
  ASSERT_TRUE(invoke(host, "server_stop", Json{{"id", "stop"}, {"serverType", "forge"}}));
  EXPECT_EQ(statuses("stop").back(), "stopped");

  ASSERT_TRUE(wait_for_status("runs", "running")) << last_status_message("runs").value_or("");
  EXPECT_TRUE(log_has("runs", "  [installer] child started"));
  for (const char* id : {"runs", "stop"}) {
    const auto pid = installer_pid(id);
    ASSERT_TRUE(pid) << id;
    // Every process of the tool's group is gone, not only the tool itself.
    for (int i = 0; i < 200 && testing::live_members(*pid) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing::live_members(*pid), 0) << id;
  }
}

}  // namespace
}  // namespace korvanta
