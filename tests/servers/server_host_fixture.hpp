#pragma once
// A host with the fake services for server tests: the 26.3 version file names the stand-in server
// jar as its server download and asks for Java 17, the Java these tests run on.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/command.hpp"
#include "default_routes.hpp"
#include "fake_services.hpp"
#include "mojang_routes.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"

namespace korvanta {

class ServerHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& fakes = this->fakes();
    fakes.reset();
    const auto& jar = fakes::standin_server_jar();
    const std::string sha1 = fakes::sha1_hex(*jar);
    const std::string jar_path = "/v1/objects/" + sha1 + "/server.jar";
    Json version = fakes::served_version_file(fakes, "26.3");
    version["downloads"]["server"] = {{"sha1", sha1}, {"size", jar->size()}, {"url", fakes.base_url("piston_data") + jar_path}};
    version["javaVersion"]["majorVersion"] = 17;
    fakes.on("GET", "piston_meta", fakes::version_file_path(fakes, "26.3"), fakes::Reply::json(version));
    fakes.on("GET", "piston_data", jar_path, fakes::Reply::shared_bytes(jar));
  }

  void TearDown() override {
    // Whatever a test left running ends with it.
    for (const auto& id : started_) (void)testing::invoke(host, "server_kill", Json{{"id", id}});
  }

  static fakes::FakeServices& fakes() { return fakes::shared_fakes(); }

  Json start_args(const std::string& id, const std::string& type, std::vector<std::string> jvm_words = {},
                  bool auto_restart = false) {
    started_.push_back(id);
    std::string jvm_args;
    for (const auto& word : jvm_words) jvm_args += "  " + word;
    return Json{{"config",
                 {{"id", id},
                  {"serverType", type},
                  {"port", 25565},
                  {"memoryMb", 256},
                  {"javaPath", " java "},
                  {"eulaAccepted", true},
                  {"properties", {{"motd", "Test server"}}},
                  {"jvmArgs", jvm_args},
                  {"autoRestart", auto_restart}}}};
  }

  std::vector<std::string> statuses(const std::string& id) const {
    std::vector<std::string> found;
    for (const auto& event : app.events())
      if (event.name == "server-status" && event.payload["id"] == id) found.push_back(event.payload["status"]);
    return found;
  }
  std::optional<std::string> last_status_message(const std::string& id) const {
    std::optional<std::string> message;
    for (const auto& event : app.events())
      if (event.name == "server-status" && event.payload["id"] == id && event.payload["message"].is_string())
        message = event.payload["message"].get<std::string>();
    return message;
  }
  std::vector<std::string> server_log(const std::string& id) const { return app.lines("server-log", id); }
  bool log_has(const std::string& id, const std::string& line) const {
    const auto lines = server_log(id);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Waits (bounded) for the n-th status `status` of the server.
  bool wait_for_status(const std::string& id, const std::string& status, int occurrence = 1) {
    int seen = 0;
    return wait_for_event([&](const testing::RecordedEvent& event) {
      return event.name == "server-status" && event.payload["id"] == id && event.payload["status"] == status &&
             ++seen >= occurrence;
    });
  }
  bool wait_for_line(const std::string& id, const std::string& line) {
    return wait_for_event([&](const testing::RecordedEvent& event) {
      return event.name == "server-log" && event.payload["id"] == id && event.payload["line"] == line;
    });
  }
  // Looks at each new event once: the scan holds the recording lock, and a fast server's
  // thousands of lines would otherwise be scanned again on every wake.
  template <typename Match>
  bool wait_for_event(Match match) {
    std::size_t scanned = 0;
    return app.wait_for([&](const std::vector<testing::RecordedEvent>& events) {
      for (; scanned < events.size(); ++scanned)
        if (match(events[scanned])) return true;
      return false;
    });
  }

  std::filesystem::path server_folder(const std::string& id) const { return app.data_dir() / "servers" / id; }

  // Every request the fakes answered since the test began, as "service path".
  static std::vector<std::string> fake_requests() {
    std::vector<std::string> seen;
    for (const auto& request : fakes().requests()) seen.push_back(request.service + " " + request.path);
    return seen;
  }

  // The stand-in prints its process id; the latest one of the server.
  std::optional<int> standin_pid(const std::string& id) const {
    std::optional<int> pid;
    for (const auto& line : server_log(id))
      if (line.starts_with("[standin] pid: ")) pid = std::stoi(line.substr(15));
    return pid;
  }
  static bool wait_until_gone(int pid) {
    for (int i = 0; i < 200; ++i) {
      if (::kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};

 private:
  std::vector<std::string> started_;
};

}  // namespace korvanta
