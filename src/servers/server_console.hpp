#pragma once
// A running server's console input. Commands go out one at a time, in arrival order, each whole or
// not at all as far as later commands are concerned: one that gave up at the time limit leaves the
// rest of its line queued, and the next command writes that rest first, so its own line never
// lands inside the unfinished one. Callers write without holding the server table's lock.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/async_mutex.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// How long one command may wait for its turn and for the server to take its line.
inline constexpr auto kConsoleWriteLimit = std::chrono::seconds(5);
inline constexpr std::string_view kConsoleStuckText = "The server console isn't taking input.";

// How long a write that found the console closed waits for the process's exit to be known: a
// server that is dying closes its input a moment before its run sees it exit.
inline constexpr auto kExitWaitLimit = std::chrono::seconds(2);

// Where a line went: to the server, or nowhere because the server has exited, which a command that
// arrives just after the exit finds.
enum class Delivery { taken, server_gone };

class ServerConsole {
 public:
  explicit ServerConsole(std::unique_ptr<InputPipe> pipe) : pipe_(std::move(pipe)) {}

  // Writes `line` (ending included) after what earlier commands left. kConsoleStuckText after
  // kConsoleWriteLimit. A console closed while the process runs (a server may close its input and
  // go on) answers the system's text: only an exited process makes the line go nowhere.
  Task<Result<Delivery>> send(std::string line);

  // Told by the run once its process has exited, or has died with an aborted run.
  void process_exited() { exited_ = true; }

 private:
  Task<Result<Delivery>> queue_and_write(std::string line);
  // Whether the process's exit becomes known within kExitWaitLimit.
  Task<bool> exits_soon() const;

  std::unique_ptr<InputPipe> pipe_;
  std::atomic<bool> exited_ = false;
  AsyncMutex turn_;
  std::string pending_;  // bytes of queued lines the pipe has not taken yet; only touched in turn
};

}  // namespace korvanta
