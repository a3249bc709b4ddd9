#pragma once
// Child processes: each in its own process group, every host descriptor close-on-exec, stdout and
// stderr as pipes read line by line. A ChildProcess that is dropped (its owning task ended or was
// aborted) before its main process was reaped kills its whole group and reaps it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// "exit code: " and the code in decimal, or "0x" and lower-case hex when its top bit is set.
std::string exit_status_text(std::uint32_t code);

// The longest console line handed on whole. A longer one is cut there (never inside a UTF-8
// sequence), the notice follows it as the host's own line, and the rest up to its end is read and
// dropped: a child that never ends a line costs the host no more than this.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
inline constexpr std::string_view kLineCutNotice =
    "[Korvanta] The line above was cut: lines longer than 64 KiB are not shown whole.";

// One line of a child's output, without its ending.
struct OutputLine {
  std::string text;
  bool cut = false;  // it was longer than kMaxLineBytes: `text` is its start, the rest was dropped

  bool operator==(const OutputLine&) const = default;
};

// Reads one pipe line by line: "\n" and "\r\n" endings, a last line without an ending still counts,
// long lines are cut as above; bytes that are not UTF-8 are shown as U+FFFD and reading goes on.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its ending, or none at the end of the stream.
  virtual Task<std::optional<OutputLine>> next_line() = 0;
  // Everything not yet returned, up to the end of the stream, as raw bytes; none once more than
  // `limit` bytes are waiting (the reading then stops for good and closes its end).
  virtual Task<std::optional<std::string>> read_to_end(std::size_t limit) = 0;
};

// The writing end of a child's standard input.
class InputPipe {
 public:
  virtual ~InputPipe() = default;
  // Waits until the pipe takes bytes, then writes as many of `bytes` as fit at once: their count
  // (at least one); 0 when nothing reads the pipe any more (the child has gone or closed its
  // input); the system's text for any other failure. An abort during the wait writes nothing, so a
  // caller always knows what reached the pipe.
  virtual Task<Result<std::size_t>> write_some(std::string_view bytes) = 0;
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
  // Waits for the main process's exit and reaps it: the exit code, or 128 + N after a death by
  // signal N. Other members of its group are left alone (a game's helpers outlive it).
  virtual Task<std::uint32_t> wait() = 0;
  // Like wait(), but first ends what the main process left in its group: TERM, then KILL after
  // kGroupGrace, so their pipes close. Until then the main process stays unreaped, which keeps its
  // id, and so the group's, from being handed to anyone else: dropping the object meanwhile still
  // kills the whole group.
  virtual Task<std::uint32_t> wait_then_end_group() = 0;
};

// How long members left in a group get to end on TERM before they are killed.
inline constexpr auto kGroupGrace = std::chrono::seconds(2);

// Receives one output line of a child.
using LineHandler = std::function<void(std::string)>;

// Hands every line of `reader` to `on_line` until its end, reading the next only while `page` has
// room for output: a child that prints faster than the page takes is held back through its pipe.
// A cut line's notice goes to `on_host_line` (to `on_line` when none is given) right after the line.
Task<void> forward_output(LineReader& reader, const App& page, LineHandler on_line, LineHandler on_host_line = {});

// Forwards every line of the child's stdout and stderr as forward_output does (from one strand, in
// the order the two readers see them, as `page` has room) until the main process has exited, its
// group has ended and both pipes are drained; answers the exit code. So every line the run printed
// is handed on before its end is known, however long the page held the readers back. A pipe still
// held open by a process that left the group is given up once the page has had room for a moment.
Task<std::uint32_t> wait_with_output(ChildProcess& child, const App& page, LineHandler on_line,
                                     LineHandler on_host_line = {});

// Starts a child on the runtime; fails with the system's text when it cannot be started.
Result<std::unique_ptr<ChildProcess>> start_process(const ProcessSpec& spec);

}  // namespace korvanta
