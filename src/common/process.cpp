#include "common/process.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "common/own_environment.hpp"
#include "common/utf8.hpp"

namespace korvanta {

namespace {

constexpr std::size_t kReadChunk = 8 * 1024;
// After KILL, how long to wait for the group's members to be gone before reaping regardless.
constexpr auto kKillWait = std::chrono::seconds(2);
// How often to look whether a group still has members while it is being ended.
constexpr auto kGroupPoll = std::chrono::milliseconds(20);
// How long output pipes may stay open after the group ended (held by a process that left it),
// counted only while the page has room: time it holds the readers back is not theirs to lose.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr auto kDrainTick = std::chrono::milliseconds(20);
// How often a reader held back by a full page looks again. The page takes a batch in about a
// frame, so this costs a held-back child next to nothing and an idle one nothing at all.
constexpr auto kRoomPoll = std::chrono::milliseconds(1);

using Descriptor = asio::posix::stream_descriptor;

std::string system_text(int error) { return std::system_category().message(error); }

// An aborted task must not run on: an aborted operation ends the coroutine like use_awaitable does.
void throw_if_aborted(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

// Ignoring SIGPIPE once in the host lets writes to a gone reader fail with EPIPE instead.
void ignore_sigpipe_once() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

class PipeLineReader final : public LineReader {
 public:
  explicit PipeLineReader(int fd) : pipe_(runtime(), fd) {}

  Task<std::optional<OutputLine>> next_line() override {
    for (;;) {
      if (stopped_) co_return std::nullopt;
      const std::string_view waiting = std::string_view(buffer_).substr(taken_);
      const auto newline = waiting.find('\n', scanned_);
      if (skipping_cut_line_) {
        scanned_ = 0;
        if (newline != std::string_view::npos) {
          taken_ += newline + 1;
          skipping_cut_line_ = false;
          continue;
        }
        taken_ = buffer_.size();
      } else if (newline != std::string_view::npos) {
        std::string_view line = waiting.substr(0, newline);
        taken_ += newline + 1;
        scanned_ = 0;
        if (line.ends_with('\r')) line.remove_suffix(1);
        co_return line.size() > kMaxLineBytes ? cut(line) : accept(std::string(line));
      } else if (waiting.size() - (waiting.ends_with('\r') ? 1 : 0) > kMaxLineBytes) {
        // (a last "\r" may be the start of the line's ending, its "\n" still on the way)
        skipping_cut_line_ = true;
        scanned_ = 0;
        taken_ = buffer_.size();
        co_return cut(waiting);
      } else {
        scanned_ = waiting.size();
        if (ended_ && !waiting.empty()) {
          taken_ = buffer_.size();
          co_return waiting.size() > kMaxLineBytes ? cut(waiting) : accept(std::string(waiting));
        }
      }
      if (ended_) co_return std::nullopt;
      co_await read_more();
    }
  }

  Task<std::optional<std::string>> read_to_end(std::size_t limit) override {
    drop_taken();
    while (!ended_ && !stopped_ && buffer_.size() <= limit) co_await read_more();
    if (buffer_.size() > limit) {
      stop_reading();
      co_return std::nullopt;
    }
    scanned_ = 0;
    co_return std::exchange(buffer_, {});
  }

 private:
  Task<void> read_more() {
    drop_taken();
    std::array<char, kReadChunk> chunk;
    boost::system::error_code ec;
    const std::size_t n = co_await pipe_.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    throw_if_aborted(ec);
    buffer_.append(chunk.data(), n);
    if (ec) ended_ = true;
  }

  // Lines handed on leave the buffer only before it grows, so each byte moves at most once.
  void drop_taken() {
    buffer_.erase(0, std::exchange(taken_, 0));
  }

  // The start of an overlong line, cut where no UTF-8 sequence is split.
  std::optional<OutputLine> cut(std::string_view line) {
    return accept(std::string(utf8_prefix(line, kMaxLineBytes)), true);
  }

  // Bytes that are not UTF-8 (a Latin-1 locale, raw bytes) show as U+FFFD; each may take three
  // bytes, so a line grown past the limit is cut again.
  static std::optional<OutputLine> accept(std::string line, bool cut = false) {
    if (is_valid_utf8(line)) return OutputLine{std::move(line), cut};
    std::string shown = utf8_lossy(line);
    if (shown.size() <= kMaxLineBytes) return OutputLine{std::move(shown), cut};
    return OutputLine{std::string(utf8_prefix(shown, kMaxLineBytes)), true};
  }

  // Closing our end stops the reading for good; the child gets EPIPE instead of a full pipe.
  void stop_reading() {
    stopped_ = true;
    buffer_.clear();
    taken_ = 0;
    boost::system::error_code ignored;
    pipe_.close(ignored);
  }

  Descriptor pipe_;
  std::string buffer_;
  std::size_t taken_ = 0;    // bytes at the start of buffer_ already handed on
  std::size_t scanned_ = 0;  // bytes after those known to hold no newline
  bool ended_ = false;
  bool stopped_ = false;
  bool skipping_cut_line_ = false;  // the rest of a cut line is read and dropped up to its end
};

class PipeInput final : public InputPipe {
 public:
  explicit PipeInput(int fd) : pipe_(runtime(), fd) {}

  Task<Result<std::size_t>> write_some(std::string_view bytes) override {
    boost::system::error_code ec;
    const std::size_t written = co_await pipe_.async_write_some(asio::buffer(bytes.data(), bytes.size()),
                                                                asio::redirect_error(asio::use_awaitable, ec));
    throw_if_aborted(ec);
    if (ec == asio::error::broken_pipe) co_return std::size_t{0};
    if (ec) co_return std::unexpected(ec.message());
    co_return written;
  }

 private:
  Descriptor pipe_;
};

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return static_cast<std::uint32_t>(status);
}

int reap_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Whether the process group `group` holds a live process besides its leader (whose id is the
// group's). Zombies do not count: they hold no pipe and only wait for their parent to reap them.
bool group_has_members(pid_t group) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid == group) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;  // it ended meanwhile
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses, so read after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int pidfd, int out, int err, int in)
      : pid_(pid), exited_(runtime(), pidfd), stdout_(std::make_unique<PipeLineReader>(out)),
        stderr_(std::make_unique<PipeLineReader>(err)) {
    if (in >= 0) stdin_ = std::make_unique<PipeInput>(in);
  }

  ~PosixChild() override {
    if (reaped_) return;
    // The leader is not reaped yet (it may be a zombie), so its id still names its group: no other
    // group can be hit.
    ::kill(-pid_, SIGKILL);
    reap_blocking(pid_);
  }

  pid_t pid() const override { return pid_; }
  void kill() override {
    // Unreaped, the leader's id still names its group.
    if (!reaped_) ::kill(-pid_, SIGKILL);
  }
  std::unique_ptr<LineReader> take_stdout() override { return std::move(stdout_); }
  std::unique_ptr<LineReader> take_stderr() override { return std::move(stderr_); }
  std::unique_ptr<InputPipe> take_stdin() override { return std::move(stdin_); }

  // Calls are named before their co_await: g++ 12 may destroy temporaries inside it twice and has
  // handed a callee there wrong arguments.
  Task<std::uint32_t> wait() override {
    if (!reaped_) {
      auto exit = await_exit();
      co_await std::move(exit);
      reap();
    }
    co_return code_;
  }

  Task<std::uint32_t> wait_then_end_group() override {
    if (!reaped_) {
      auto exit = await_exit();
      co_await std::move(exit);
      auto ending = end_group_members();
      co_await std::move(ending);
      reap();
    }
    co_return code_;
  }

 private:
  // A pidfd becomes readable once the child has exited; no SIGCHLD handler is needed. The exited
  // child stays a zombie until reap(). A readiness report is only a hint: the reactor can hand this
  // descriptor a stray one meant for a closed descriptor whose slot it took over, so the exit is
  // confirmed before it counts.
  Task<void> await_exit() {
    while (!has_exited()) {
      boost::system::error_code ec;
      co_await exited_.async_wait(Descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
      throw_if_aborted(ec);
    }
  }

  // Whether the main process has exited, leaving it unreaped; reap() then never blocks.
  bool has_exited() const {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return true;  // not ours to wait for any more: nothing left to wait on
    }
    return info.si_pid != 0;
  }

  // Ends what the exited main process left in its group: TERM, then KILL once kGroupGrace has
  // passed. Only safe while the main process is unreaped: its id still names the group.
  Task<void> end_group_members() {
    asio::steady_timer poll(co_await asio::this_coro::executor);
    const struct {
      int signal;
      std::chrono::steady_clock::duration limit;
    } steps[] = {{SIGTERM, kGroupGrace}, {SIGKILL, kKillWait}};
    for (const auto& step : steps) {
      if (!group_has_members(pid_)) co_return;
      ::kill(-pid_, step.signal);
      const auto deadline = std::chrono::steady_clock::now() + step.limit;
      while (std::chrono::steady_clock::now() < deadline && group_has_members(pid_)) {
        poll.expires_after(kGroupPoll);
        co_await poll.async_wait(asio::use_awaitable);
      }
    }
  }

  void reap() {
    code_ = exit_code_of(reap_blocking(pid_));
    reaped_ = true;
  }

  pid_t pid_;
  Descriptor exited_;
  std::unique_ptr<LineReader> stdout_;
  std::unique_ptr<LineReader> stderr_;
  std::unique_ptr<InputPipe> stdin_;
  bool reaped_ = false;
  std::uint32_t code_ = 0;
};

struct Pipe {
  int read = -1;
  int write = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  return Pipe{fds[0], fds[1]};
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Ends once the main process exited and its group ended, and then once the page has had room for
// kDrainLimit: by then the readers have reached the end of their pipes unless something outside
// the group holds them. What the pipes still hold can wait for the page as long as it takes.
Task<void> exit_then_drain_limit(ChildProcess& child, const App& page, std::uint32_t& code, bool& exited) {
  code = co_await child.wait_then_end_group();
  exited = true;
  asio::steady_timer tick(co_await asio::this_coro::executor);
  for (std::chrono::milliseconds drained{0}; drained < kDrainLimit;) {
    tick.expires_after(kDrainTick);
    co_await tick.async_wait(asio::use_awaitable);
    if (page.has_output_room()) drained += kDrainTick;
  }
}

}  // namespace

Task<void> forward_output(LineReader& reader, const App& page, LineHandler on_line, LineHandler on_host_line) {
  const LineHandler& to_host = on_host_line ? on_host_line : on_line;
  std::optional<asio::steady_timer> poll;
  for (;;) {
    while (!page.has_output_room()) {
      if (!poll) poll.emplace(co_await asio::this_coro::executor);
      poll->expires_after(kRoomPoll);
      co_await poll->async_wait(asio::use_awaitable);
    }
    auto line = co_await reader.next_line();
    if (!line) co_return;
    // Handed on together, so no line of the other pipe comes between a cut line and its notice.
    on_line(std::move(line->text));
    if (line->cut) to_host(std::string(kLineCutNotice));
  }
}

Task<std::uint32_t> wait_with_output(ChildProcess& child, const App& page, LineHandler on_line,
                                     LineHandler on_host_line) {
  using namespace asio::experimental::awaitable_operators;
  auto out = child.take_stdout();
  auto err = child.take_stderr();
  std::uint32_t code = 0;
  bool exited = false;
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  auto readers = forward_output(*out, page, on_line, on_host_line) && forward_output(*err, page, on_line, on_host_line);
  auto ending = exit_then_drain_limit(child, page, code, exited);
  co_await (std::move(readers) || std::move(ending));
  // Both pipes ended first: the process may still run with its output closed.
  if (!exited) code = co_await child.wait_then_end_group();
  co_return code;
}

std::string exit_status_text(std::uint32_t code) {
  if (code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return std::string("exit code: 0x") + hex;
  }
  return "exit code: " + std::to_string(code);
}

Result<std::unique_ptr<ChildProcess>> start_process(const ProcessSpec& spec) {
  ignore_sigpipe_once();
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) {
    close_fd(out->read), close_fd(out->write);
    return std::unexpected(err.error());
  }
  Pipe in;
  if (spec.pipe_stdin) {
    auto made = make_pipe();
    if (!made) {
      close_fd(out->read), close_fd(out->write), close_fd(err->read), close_fd(err->write);
      return std::unexpected(made.error());
    }
    in = *made;
  }

  SpawnSetup setup;
  if (spec.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&setup.actions, in.read, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, out->write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err->write, STDERR_FILENO);
  // Whatever a library opened without close-on-exec still never reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());

  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &no_mask);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto environment = child_environment();
  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), environment.data());
  close_fd(out->write), close_fd(err->write), close_fd(in.read);
  if (spawned != 0) {
    close_fd(out->read), close_fd(err->read), close_fd(in.write);
    return std::unexpected(system_text(spawned));
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    reap_blocking(pid);
    close_fd(out->read), close_fd(err->read), close_fd(in.write);
    return std::unexpected(system_text(error));
  }
  ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::make_unique<PosixChild>(pid, pidfd, out->read, err->read, in.write);
}

}  // namespace korvanta
