#pragma once
// Child processes: each in its own process group, every host descriptor close-on-exec, stdout and
// stderr as pipes read line by line. A ChildProcess that is dropped (its owning task ended or was
// aborted) kills its whole group and reaps it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// "exit code: " and the code in decimal, or "0x" and lower-case hex when its top bit is set.
std::string exit_status_text(std::uint32_t code);

// Reads one pipe line by line: "\n" and "\r\n" endings, a last line without an ending still counts,
// long lines are kept whole. It stops at the first line that is not valid UTF-8 and closes its end.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its ending, or none at the end of the stream (or after a bad line).
  virtual Task<std::optional<std::string>> next_line() = 0;
  // Everything not yet returned, up to the end of the stream, as raw bytes; none once more than
  // `limit` bytes are waiting (the reading then stops for good and closes its end).
  virtual Task<std::optional<std::string>> read_to_end(std::size_t limit) = 0;
};

// The writing end of a child's standard input.
class InputPipe {
 public:
  virtual ~InputPipe() = default;
  // Writes all bytes; fails with the system's text (for example when the child has gone).
  virtual Task<Result<>> write_all(std::string bytes) = 0;
};

struct ProcessSpec {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;
  std::optional<Path> working_dir;
  bool pipe_stdin = false;  // otherwise stdin is /dev/null
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // implementations kill the group and reap when still running
  virtual pid_t pid() const = 0;
  // Each may be taken once, to hand to a reader task.
  virtual std::unique_ptr<LineReader> take_stdout() = 0;
  virtual std::unique_ptr<LineReader> take_stderr() = 0;
  virtual std::unique_ptr<InputPipe> take_stdin() = 0;
  // Kills the whole group now; wait() then reports the death.
  virtual void kill() = 0;
  // Waits for the exit: the exit code, or 128 + N after a death by signal N.
  virtual Task<std::uint32_t> wait() = 0;
};

// Starts a child on the runtime; fails with the system's text when it cannot be started.
Result<std::unique_ptr<ChildProcess>> start_process(const ProcessSpec& spec);

}  // namespace korvanta
