#include "servers/server_commands.hpp"

#include <filesystem>
#include <fstream>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::invoke;

// A console input that records what reaches it, or never finishes a write.
class RecordingInput : public InputPipe {
 public:
  RecordingInput(std::shared_ptr<std::string> written, bool stuck) : written_(std::move(written)), stuck_(stuck) {}
  Task<Result<>> write_all(std::string bytes) override {
    if (stuck_) {
      asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await never.async_wait(asio::use_awaitable);
    }
    *written_ += bytes;
    co_return Result<>{};
  }

 private:
  std::shared_ptr<std::string> written_;
  bool stuck_;
};

class ServerCommands : public ::testing::Test {
 protected:
  // A server whose process is running, as far as the table can tell.
  std::shared_ptr<std::string> running(std::string id, bool stuck = false) {
    auto written = std::make_shared<std::string>();
    testing::run_task(add_entry(states.servers, std::move(id), std::make_unique<RecordingInput>(written, stuck)));
    return written;
  }
  static Task<void> add_entry(Servers& servers, std::string id, std::unique_ptr<InputPipe> input) {
    auto table = co_await servers.servers.lock();
    (*table)[id].console_input = std::move(input);
  }
  bool has_entry(const std::string& id) {
    return testing::run_task(entry_exists(states.servers, id));
  }
  static Task<bool> entry_exists(Servers& servers, std::string id) {
    auto table = co_await servers.servers.lock();
    co_return table->contains(id);
  }
  std::vector<std::string> statuses(const std::string& id) const {
    std::vector<std::string> found;
    for (const auto& event : app.events())
      if (event.name == "server-status" && event.payload["id"] == id) found.push_back(event.payload["status"]);
    return found;
  }

  testing::RecordingApp app;
  SharedStates states;
  CommandHost host{app, states};
};

Json start_config(std::string id, std::string type, bool eula) {
  return Json{{"config",
               {{"id", std::move(id)}, {"serverType", std::move(type)}, {"port", 25565}, {"memoryMb", 1024},
                {"javaPath", ""}, {"eulaAccepted", eula}}}};
}

TEST_F(ServerCommands, StartRefusalsLeaveNoEntry) {
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {start_config("bad id", "paper", false), "Invalid server id."},
      {start_config("srv", "paper", false), "Accept the Minecraft EULA in the server settings first."},
      {start_config("srv", "Bungeecord", false), "Accept the Minecraft EULA in the server settings first."},
      {Json{{"config", Json::array()}},
       "invalid args `config` for command `server_start`: invalid type: sequence, expected struct StartConfig"},
  };
  for (const auto& c : cases) {
    const auto answer = invoke(host, "server_start", c.args);
    ASSERT_FALSE(answer) << c.error;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_FALSE(has_entry("srv"));

  running("busy");
  EXPECT_EQ(invoke(host, "server_start", start_config("busy", "paper", true)).error(), "This server is already running.");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ServerCommands, StopAndKillWithoutAnEntry) {
  EXPECT_EQ(invoke(host, "server_stop", Json{{"id", "gone"}, {"serverType", "paper"}}).value(), nullptr);
  EXPECT_TRUE(app.events().empty());

  EXPECT_EQ(invoke(host, "server_kill", Json{{"id", "gone"}}).value(), nullptr);
  EXPECT_EQ(app.lines("server-log", "gone"), (std::vector<std::string>{"[Korvanta] Server killed."}));
  EXPECT_EQ(statuses("gone"), (std::vector<std::string>{"stopped"}));
}

TEST_F(ServerCommands, StopWritesTheTypesStopWord) {
  auto game = running("game");
  auto proxy = running("proxy");
  EXPECT_EQ(invoke(host, "server_stop", Json{{"id", "game"}, {"serverType", "paper"}}).value(), nullptr);
  EXPECT_EQ(invoke(host, "server_stop", Json{{"id", "proxy"}, {"serverType", "korvanta"}}).value(), nullptr);
  EXPECT_EQ(*game, "stop\n");
  EXPECT_EQ(*proxy, "end\n");
  EXPECT_EQ(statuses("game"), (std::vector<std::string>{"stopping"}));
  EXPECT_TRUE(has_entry("game"));  // the run job removes it when the process has exited
}

TEST_F(ServerCommands, CommandsAreTrimmedAndNeedARunningProcess) {
  EXPECT_EQ(invoke(host, "server_command", Json{{"id", "srv"}, {"command", "list"}}).error(),
            "The server isn't running.");
  auto written = running("srv");
  for (const char* command : {"  /list  ", "///", "//say hi"})
    EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "srv"}, {"command", command}}));
  EXPECT_EQ(*written, "list\n\nsay hi\n");
}

TEST_F(ServerCommands, AStuckConsoleDoesNotHoldTheTableForGood) {
  running("stuck", true);
  auto other = running("other");
  const auto answer = invoke(host, "server_command", Json{{"id", "stuck"}, {"command", "list"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kConsoleStuckText);
  EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "other"}, {"command", "list"}}));
  EXPECT_EQ(*other, "list\n");
}

TEST_F(ServerCommands, ReadFileServesOnlyItsFourNames) {
  for (const char* name : {"Server.properties", "eula.txt", "../server.properties", ""})
    EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "bad id"}, {"name", name}}).error(),
              "That file can't be read.")
        << name;
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "bad id"}, {"name", "ops.json"}}).error(),
            "Invalid server id.");
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "server.properties"}}).value(), nullptr);

  const auto dir = app.data_dir() / "servers" / "srv";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ops.json") << "[{\"name\":\"\xc3\xa9\"}]";
  std::ofstream(dir / "whitelist.json") << "[\xff]";
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "ops.json"}}).value(),
            "[{\"name\":\"\xc3\xa9\"}]");
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "whitelist.json"}}).error(),
            "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace korvanta
