/*
 * Tests the server console commands through `invoke` on a `CommandHost` that shares one
 * `SharedStates` table. `running()` puts an entry with a `RecordingInput` console into the table
 * without starting any process, so stop, command and start see a running server. Other tests put
 * the stdin of a real child process into an entry. `statuses()` reads back the "server-status"
 * events the commands emitted. A `RecordingApp` holds those events and the data folder that file
 * reads use.
 */
#include "servers/server_commands.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::invoke;

// A console input that records what reaches it. A stuck one takes the first `stuck_after` bytes
// and then nothing until it is freed, as a pipe whose reader stopped reading does.
class RecordingInput : public InputPipe {
 public:
  // The test thread and the console writer both touch `written` and `stuck_after`, so each access
  // takes `mutex`.
  struct Shared {
    std::mutex mutex;
    std::string written;
    std::optional<std::size_t> stuck_after;
  };
  explicit RecordingInput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  Task<Result<std::size_t>> write_some(std::string_view bytes) override {
    asio::steady_timer poll(co_await asio::this_coro::executor);
    for (;;) {
      {
        std::lock_guard lock(shared_->mutex);
        // When stuck, the room is what remains below `stuck_after`. With `stuck_after` at 10 and
        // nothing written, a 41-byte write takes 10 bytes, and every later call finds no room.
        // `min` keeps the subtraction from wrapping once more than `stuck_after` bytes were
        // written after a release.
        const std::size_t room =
            shared_->stuck_after ? *shared_->stuck_after - std::min(*shared_->stuck_after, shared_->written.size())
                                 : bytes.size();
        if (room > 0) {
          const std::size_t taken = std::min(room, bytes.size());
          shared_->written.append(bytes.substr(0, taken));
          co_return taken;
        }
      }
      // Without room, it polls every 10 ms and does not return 0. A caller therefore waits until
      // `stuck_after` is cleared.
      poll.expires_after(std::chrono::milliseconds(10));
      co_await poll.async_wait(asio::use_awaitable);
    }
  }

 private:
  std::shared_ptr<Shared> shared_;
};

class ServerCommands : public ::testing::Test {
 protected:
  // A server whose process is running, as far as the table can tell.
  std::shared_ptr<RecordingInput::Shared> running(std::string id, std::optional<std::size_t> stuck_after = {}) {
    auto shared = std::make_shared<RecordingInput::Shared>();
    shared->stuck_after = stuck_after;
    testing::run_task(add_entry(states.servers, std::move(id), std::make_unique<RecordingInput>(shared)));
    return shared;
  }
  static Task<std::shared_ptr<ServerConsole>> add_entry(Servers& servers, std::string id, std::unique_ptr<InputPipe> input) {
    auto table = co_await servers.servers.lock();
    // `operator[]` creates the entry if needed, and the returned console lets a test call
    // `process_exited()` on it later.
    co_return (*table)[id].console = std::make_shared<ServerConsole>(std::move(input));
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
  testing::CommandHost host{app, states};
};

// `eulaAccepted` is false unless asked, which lets the refusal cases reach the EULA check.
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
  // The id is checked before the EULA. A capitalized "Bungeecord" still gets the EULA refusal. A
  // `config` of the wrong JSON type fails while the arguments are being read.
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
  // The refusal for a busy server emits no events.
  EXPECT_EQ(invoke(host, "server_start", start_config("busy", "paper", true)).error(), "This server is already running.");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ServerCommands, StopAndKillWithoutAnEntry) {
  // Stopping an unknown id succeeds quietly. Killing one still logs the kill notice and reports
  // "stopped".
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
  EXPECT_EQ(game->written, "stop\n");
  // The stop word depends on the server type: "paper" writes "stop" and "korvanta" writes "end",
  // each with a newline.
  EXPECT_EQ(proxy->written, "end\n");
  EXPECT_EQ(statuses("game"), (std::vector<std::string>{"stopping"}));
  EXPECT_TRUE(has_entry("game"));  // the run job removes it when the process has exited
}

TEST_F(ServerCommands, CommandsAreTrimmedAndNeedARunningProcess) {
  EXPECT_EQ(invoke(host, "server_command", Json{{"id", "srv"}, {"command", "list"}}).error(),
            "The server isn't running.");
  auto written = running("srv");
  // Surrounding spaces and every leading slash are removed, so "///" writes an empty line and
  // "//say hi" writes "say hi".
  for (const char* command : {"  /list  ", "///", "//say hi"})
    EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "srv"}, {"command", command}}));
  EXPECT_EQ(written->written, "list\n\nsay hi\n");
}

// A stop or a command that reaches the console just after the server exited, before its run took
// the console back: nothing reads the console any more, and the answers are the ones the server's
// state gives, not the pipe's. The run learns of the exit a moment after the pipe closed.
TEST_F(ServerCommands, AServerThatHasJustExitedAnswersInTheCommandsOwnWords) {
  // The child exits at once, so its stdin pipe has no reader by the time the entry is added.
  auto child = start_process({"/bin/sh", {"-c", "exit 0"}, std::nullopt, true});
  ASSERT_TRUE(child) << child.error();
  auto input = (*child)->take_stdin();
  EXPECT_EQ(testing::run_task((*child)->wait()), 0u);
  auto console = testing::run_task(add_entry(states.servers, "exited", std::move(input)));
  // `process_exited` arrives 300 ms later from another thread, while the stop and the command
  // below may already be waiting on the console.
  std::thread run_sees_the_exit([console] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    console->process_exited();
  });

  EXPECT_EQ(invoke(host, "server_stop", Json{{"id", "exited"}, {"serverType", "paper"}}), Json(nullptr));
  EXPECT_EQ(invoke(host, "server_command", Json{{"id", "exited"}, {"command", "list"}}).error(),
            "The server isn't running.");
  run_sees_the_exit.join();
}

// A server may close its input and run on: its console then fails with the write's own text, and
// a stop is not answered as done while the process goes on.
TEST_F(ServerCommands, AServerThatClosedItsInputAndRunsOnAnswersTheWritesFailure) {
  auto child = start_process({"/bin/sh", {"-c", "exec 0<&-; sleep 30"}, std::nullopt, true});
  ASSERT_TRUE(child) << child.error();
  auto input = (*child)->take_stdin();
  const Path its_input = "/proc/" + std::to_string((*child)->pid()) + "/fd/0";
  // It polls up to 5 s for `/proc/<pid>/fd/0` to vanish, so the shell has surely closed its input
  // before any write.
  for (int i = 0; i < 500 && std::filesystem::exists(std::filesystem::symlink_status(its_input)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  testing::run_task(add_entry(states.servers, "deaf", std::move(input)));

  EXPECT_EQ(invoke(host, "server_command", Json{{"id", "deaf"}, {"command", "list"}}).error(), "Broken pipe");
  // The stop still reports "stopping" before its write fails, and the entry stays because the
  // process runs on.
  EXPECT_EQ(invoke(host, "server_stop", Json{{"id", "deaf"}, {"serverType", "paper"}}).error(), "Broken pipe");
  EXPECT_EQ(statuses("deaf"), (std::vector<std::string>{"stopping"}));
  EXPECT_TRUE(has_entry("deaf"));
  (*child)->kill();
  (void)testing::run_task((*child)->wait());
}

TEST_F(ServerCommands, AStuckConsoleHoldsUpNoOneAndLaterLinesStayWhole) {
  // This console takes 10 bytes of the first command and then nothing.
  auto stuck = running("stuck", 10);
  auto other = running("other");
  const std::string long_command(40, 'x');
  std::atomic<bool> answered = false;
  CommandResult first;
  // The first command runs on its own thread because its write blocks once the console has taken
  // 10 of its 41 bytes.
  std::thread sender([&] {
    first = invoke(host, "server_command", Json{{"id", "stuck"}, {"command", long_command}});
    answered = true;
  });
  // The lambda reads `written` under the lock. The loop waits up to 5 s for the stuck console to
  // take its 10 bytes.
  for (int i = 0; i < 500 && [&] { std::lock_guard lock(stuck->mutex); return stuck->written.size() < 10; }(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Another server's command is not held up meanwhile.
  EXPECT_TRUE(invoke(host, "server_command", Json{{"id", "other"}, {"command", "list"}}));
  // The command to "other" finished while the stuck one was still unanswered, so one console's
  // wait blocks no other server.
  EXPECT_FALSE(answered);
  EXPECT_EQ(other->written, "list\n");
  sender.join();
  // The stuck command ends with `kConsoleStuckText` even though part of its line was already
  // written.
  EXPECT_EQ(first.error(), kConsoleStuckText);

  // Taking input again, the console gets the rest of the first line before the next one.
  {
    std::lock_guard lock(stuck->mutex);
    stuck->stuck_after.reset();
  }
  EXPECT_EQ(invoke(host, "server_stop", Json{{"id", "stuck"}, {"serverType", "paper"}}).value(), nullptr);
  // After release, the rest of the 40-character line and its newline arrive before "stop", so no
  // line is split by a later one.
  EXPECT_EQ(stuck->written, long_command + "\nstop\n");
}

TEST_F(ServerCommands, ReadFileServesOnlyItsFourNames) {
  // The name is checked case-sensitively before the id, so these names fail with a bad id too. A
  // listed name with a bad id then gives the id error.
  for (const char* name : {"Server.properties", "eula.txt", "../server.properties", ""})
    EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "bad id"}, {"name", name}}).error(),
              "That file can't be read.")
        << name;
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "bad id"}, {"name", "ops.json"}}).error(),
            "Invalid server id.");
  // A known name with no file on disk answers null rather than an error.
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "server.properties"}}).value(), nullptr);

  const auto dir = app.data_dir() / "servers" / "srv";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ops.json") << "[{\"name\":\"\xc3\xa9\"}]";
  std::ofstream(dir / "whitelist.json") << "[\xff]";
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "ops.json"}}).value(),
            "[{\"name\":\"\xc3\xa9\"}]");
  // The file content must be valid UTF-8, and the error text is the one reported by the read.
  EXPECT_EQ(invoke(host, "server_read_file", Json{{"id", "srv"}, {"name", "whitelist.json"}}).error(),
            "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace korvanta
