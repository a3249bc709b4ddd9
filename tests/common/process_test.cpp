#include "common/process.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include "support/process_groups.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::live_members;
using testing::run_task;

TEST(ExitStatusText, DecimalOrHexWithTheTopBitSet) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "exit code: 0"}, {1, "exit code: 1"}, {137, "exit code: 137"}, {0x7fffffff, "exit code: 2147483647"},
      {0x80000000u, "exit code: 0x80000000"}, {0xc0000005u, "exit code: 0xc0000005"}, {0xffffffffu, "exit code: 0xffffffff"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(exit_status_text(code), text);
}

std::unique_ptr<ChildProcess> start_shell(const std::string& script, bool pipe_stdin = false) {
  auto child = start_process({.program = "sh", .args = {"-c", script}, .pipe_stdin = pipe_stdin});
  if (!child) throw std::runtime_error(child.error());
  return std::move(*child);
}

Task<std::vector<std::string>> all_lines(std::unique_ptr<LineReader> reader) {
  std::vector<std::string> lines;
  // A cut line shows as the console shows it: followed by the notice.
  while (auto line = co_await reader->next_line()) {
    lines.push_back(std::move(line->text));
    if (line->cut) lines.emplace_back(kLineCutNotice);
  }
  co_return lines;
}

TEST(LineReader, SplitsLinesTheWayConsolesExpect) {
  const std::string long_line(20000, 'x');
  const std::string longest(kMaxLineBytes, 'x');
  const std::string notice(kLineCutNotice);
  // Three-byte characters: the cut must fall before the one that would straddle it.
  std::string euros;
  while (euros.size() < kMaxLineBytes + 3000) euros += "\xe2\x82\xac";
  const std::string whole_euros = euros.substr(0, kMaxLineBytes / 3 * 3);
  const std::string fffd = "\xef\xbf\xbd";
  std::string all_fffd;
  while (all_fffd.size() + fffd.size() <= kMaxLineBytes) all_fffd += fffd;
  const struct {
    std::string output;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\r\nc", {"a", "b", "c"}},
      {"\n\r\n", {"", ""}},
      {"caf\xc3\xa9\n", {"caf\xc3\xa9"}},
      {long_line + "\nend\n", {long_line, "end"}},
      {longest + "\r\nend\n", {longest, "end"}},
      {longest + "y\nend\n", {longest, notice, "end"}},
      {std::string(1'000'000, 'x') + "\nend", {longest, notice, "end"}},
      {std::string(200'000, 'x'), {longest, notice}},
      {longest + "\r", {longest, notice}},
      {euros + "\n" + euros + "\n", {whole_euros, notice, whole_euros, notice}},
      // Bytes that are not UTF-8 show as U+FFFD, one each, and the reading goes on; a line they
      // grow past the limit is cut again, whole characters only.
      {"ok\n\xff\xfe\nCaf\xe9\r\nnext\n", {"ok", fffd + fffd, "Caf" + fffd, "next"}},
      {"\xe2\x82\n\xe2\x82\xac\xc3", {fffd + fffd, "\xe2\x82\xac" + fffd}},
      {std::string(kMaxLineBytes, '\xff') + "\nend\n", {all_fffd, notice, "end"}},
      // Exactly the limit once shown is whole; a byte more is cut.
      {std::string(kMaxLineBytes / 3, '\xff') + "x\n", {all_fffd + "x"}},
      {std::string(kMaxLineBytes / 3, '\xff') + "xy\r\n", {all_fffd + "x", notice}},
      // Stray continuation bytes (raw binary) past the limit are still shown, not cut away whole.
      {std::string(kMaxLineBytes + 10, '\x80') + "\nend\n", {all_fffd, notice, "end"}},
      {longest.substr(4) + std::string(20, '\x80') + "\nend\n", {longest.substr(4) + fffd, notice, "end"}},
      // An overlong encoding and an encoded surrogate are no UTF-8 either; a NUL byte is text.
      {std::string("\xc0\xaf|\xed\xa0\x80|a\0b\n", 11), {fffd + fffd + "|" + fffd + fffd + fffd + "|" + std::string("a\0b", 3)}},
  };
  const auto folder = std::filesystem::temp_directory_path() / ("korvanta-lines-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    std::ofstream(folder / "out", std::ios::binary) << c.output;
    auto child = start_shell("cat '" + (folder / "out").string() + "'");
    EXPECT_EQ(run_task(all_lines(child->take_stdout())), c.lines) << c.output.substr(0, 40);
    EXPECT_EQ(run_task(child->wait()), 0u);
  }
  std::filesystem::remove_all(folder);
}

TEST(LineReader, ALineThatNeverEndsIsCutAndTheRunGoesOn) {
  // 200 MB without a line ending: the reader keeps only the start of it.
  auto child = start_shell("printf 'first\\n'; head -c 200000000 /dev/zero | tr '\\0' x; printf '\\nlast\\n'");
  const auto lines = run_task(all_lines(child->take_stdout()));
  EXPECT_EQ(lines, (std::vector<std::string>{"first", std::string(kMaxLineBytes, 'x'), std::string(kLineCutNotice), "last"}));
  EXPECT_EQ(run_task(child->wait()), 0u);
}

// A pipe hands over whatever the child has written so far: a character whose bytes arrive in two
// reads is still one character, not two U+FFFD.
TEST(LineReader, ACharacterSplitAcrossReadsStaysWhole) {
  auto child = start_shell(
      "printf 'caf\\303'; sleep 0.1; printf '\\251 \\342\\202'; sleep 0.1; printf '\\254 \\360\\237'; sleep 0.1; "
      "printf '\\230\\200\\n'");
  EXPECT_EQ(run_task(all_lines(child->take_stdout())), std::vector<std::string>{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"});
  EXPECT_EQ(run_task(child->wait()), 0u);
}

// A line of exactly the limit whose "\r\n" ending arrives split across two reads is whole.
TEST(LineReader, ALineOfTheLimitWithItsCrlfSplitIsNotCut) {
  auto child = start_shell("head -c 65536 /dev/zero | tr '\\0' x; printf '\\r'; sleep 0.1; printf '\\nend\\n'");
  EXPECT_EQ(run_task(all_lines(child->take_stdout())), (std::vector<std::string>{std::string(kMaxLineBytes, 'x'), "end"}));
  EXPECT_EQ(run_task(child->wait()), 0u);
}

TEST(LineReader, AChildWritingOnAfterABadLineIsReadToItsEnd) {
  // Far more than a pipe holds, so a reader that gave up would leave the child blocked or dead.
  auto child = start_shell("printf 'x\\377\\n'; yes | head -n 200000; echo done");
  const auto lines = run_task(all_lines(child->take_stdout()));
  ASSERT_EQ(lines.size(), 200'002u);
  EXPECT_EQ(lines.front(), "x\xef\xbf\xbd");
  EXPECT_EQ(lines.back(), "done");
  EXPECT_EQ(run_task(child->wait()), 0u);
}

TEST(ChildProcess, ExitCodesSignalsStdinStderrAndWorkingFolder) {
  EXPECT_EQ(run_task(start_shell("exit 3")->wait()), 3u);
  EXPECT_EQ(run_task(start_shell("kill -TERM $$")->wait()), 128u + SIGTERM);

  auto echo = start_shell("read line; echo \"got $line\" >&2; pwd", true);
  auto input = echo->take_stdin();
  const std::string hello = "hello\n";
  ASSERT_EQ(run_task(input->write_some(hello)).value(), hello.size());
  EXPECT_EQ(run_task(all_lines(echo->take_stderr())), std::vector<std::string>{"got hello"});
  EXPECT_EQ(run_task(echo->wait()), 0u);

  auto in_tmp = start_process({.program = "pwd", .working_dir = std::filesystem::path("/tmp")});
  ASSERT_TRUE(in_tmp);
  EXPECT_EQ(run_task(all_lines((*in_tmp)->take_stdout())), std::vector<std::string>{"/tmp"});

  // Without a pipe, stdin is the null device: `read` ends at once.
  EXPECT_EQ(run_task(start_shell("read line")->wait()), 1u);
}

TEST(ChildProcess, AProgramThatCannotStartGivesTheSystemText) {
  auto missing = start_process({.program = "/nonexistent/korvanta-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

Task<void> own_child_until_aborted(std::atomic<pid_t>* pid) {
  auto child = start_shell("sleep 1000 & sleep 1000 & echo started; wait");
  *pid = child->pid();
  auto out = child->take_stdout();
  (void)co_await out->next_line();
  (void)co_await child->wait();
}

TEST(ChildProcess, AbortingTheOwningTaskKillsTheWholeGroup) {
  std::atomic<pid_t> pid = 0;
  const TaskHandle task = spawn(own_child_until_aborted(&pid));
  for (int i = 0; i < 5000 && (pid == 0 || live_members(pid) < 3); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(live_members(pid), 3);
  task.abort();
  for (int i = 0; i < 5000 && (!task.is_finished() || live_members(pid) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(live_members(pid), 0);
}

Task<std::pair<std::uint32_t, std::vector<std::string>>> run_with_output(ChildProcess& child) {
  std::vector<std::string> lines;
  const testing::RecordingApp page;
  auto run = wait_with_output(child, page, [&lines](std::string line) { lines.push_back(std::move(line)); });
  const std::uint32_t code = co_await std::move(run);
  co_return std::pair{code, std::move(lines)};
}

// A child printing without end, forwarded while the page has room: counts what is handed on.
struct Flood {
  testing::RecordingApp page;
  std::unique_ptr<ChildProcess> child = start_shell("yes");
  std::unique_ptr<LineReader> reader = child->take_stdout();
  std::atomic<long> lines = 0;
  TaskHandle task;

  Flood() {
    page.page_full = true;
    task = spawn(forward_output(*reader, page, [this](std::string) { ++lines; }));
  }
  ~Flood() {
    task.abort();
    for (int i = 0; i < 5000 && !task.is_finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The count once it has stopped changing for a while (bounded).
  long settled() const {
    long seen = -1;
    for (int i = 0; i < 50 && seen != lines; ++i) {
      seen = lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen;
  }
};

TEST(ForwardOutput, AChildIsHeldBackWhileThePageHasNoRoom) {
  Flood flood;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(flood.lines, 0) << "nothing is read while the page is full";

  flood.page.page_full = false;
  for (int i = 0; i < 5000 && flood.lines < 100'000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(flood.lines, 100'000) << "lines flow once there is room";

  flood.page.page_full = true;
  const long held = flood.settled();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(flood.lines, held) << "and stop again when it is full";

  // A held-back reader still ends at once when its task is aborted.
  flood.task.abort();
  for (int i = 0; i < 1000 && !flood.task.is_finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(flood.task.is_finished());
  EXPECT_EQ(flood.lines, held);
}

TEST(ChildProcess, ARunWhoseOutputEndsBeforeItExitsStillEnds) {
  // The output closes first and the exit comes a moment later, when no wait for it is pending.
  for (int round = 0; round < 5; ++round) {
    auto child = start_shell("echo bye; exec >&- 2>&-; sleep 0.2; exit 4");
    const auto [code, lines] = run_task(run_with_output(*child), std::chrono::seconds(10));
    EXPECT_EQ(code, 4u) << round;
    EXPECT_EQ(lines, std::vector<std::string>{"bye"}) << round;
  }
}

TEST(ChildProcess, AFinishedRunEndsWhatItLeftInItsGroup) {
  // Each leaves a member holding the output pipes; the second one shrugs off TERM.
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"ends on TERM", "echo first; sleep 1000 & echo last; exit 3"},
      {"needs KILL", "echo first; (trap '' TERM; sleep 1000) & echo last; exit 3"},
  };
  for (const auto& c : cases) {
    auto child = start_shell(c.script);
    const pid_t group = child->pid();
    const auto [code, lines] = run_task(run_with_output(*child));
    EXPECT_EQ(code, 3u) << c.name;
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "last"})) << c.name;
    EXPECT_EQ(live_members(group), 0) << c.name;
  }
}

TEST(ChildProcess, APipeHeldByAProcessThatLeftTheGroupIsGivenUpOnceThePageHadRoom) {
  // The page is full until well past the drain limit: the run waits for it, then ends soon after.
  auto child = start_shell("setsid sleep 5 & echo last");
  testing::RecordingApp page;
  page.page_full = true;
  std::vector<std::string> lines;
  std::atomic<bool> ended = false;
  const TaskHandle run = spawn([](ChildProcess& child, const App& page, std::vector<std::string>& lines,
                                  std::atomic<bool>& ended) -> Task<void> {
    co_await wait_with_output(child, page, [&lines](std::string line) { lines.push_back(std::move(line)); });
    ended = true;
  }(*child, page, lines, ended));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(ended) << "held back by the page, the pipes are not given up";
  page.page_full = false;
  const auto room = std::chrono::steady_clock::now();
  for (int i = 0; i < 3000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - room, std::chrono::seconds(3)) << "given up before the holder ends";
  EXPECT_EQ(lines, std::vector<std::string>{"last"});
}

TEST(ChildProcess, AStrayReadinessReportIsNotTakenForTheExit) {
  // A socket closed while a copy of it lives on (as in a child between its start and its exec)
  // stays watched by the reactor, and its events then reach whichever descriptor took over its
  // slot: here the next child's exit watch. Taken for the exit, it ended the child's group early.
  asio::ip::udp::socket stale(runtime(), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto address = stale.local_endpoint();
  const int copy = ::dup(stale.native_handle());
  stale.close();
  auto child = start_shell("sleep 1000 & wait");
  const pid_t group = child->pid();
  std::atomic<bool> ended = false;
  const TaskHandle waiting = spawn([](ChildProcess& child, std::atomic<bool>& ended) -> Task<void> {
    co_await child.wait_then_end_group();
    ended = true;
  }(*child, ended));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the exit watch is pending
  asio::io_context local;
  asio::ip::udp::socket sender(local, asio::ip::udp::v4());
  sender.send_to(asio::buffer("x", 1), address);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a stray end to happen
  EXPECT_FALSE(ended);
  EXPECT_EQ(live_members(group), 2);
  child->kill();
  for (int i = 0; i < 5000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ended);
  ::close(copy);
}

TEST(ChildProcess, APlainWaitLeavesTheGroupAlone) {
  // A game's helpers outlive it: only the wait that ends the group touches them.
  auto child = start_shell("sleep 1000 & echo started");
  const pid_t group = child->pid();
  auto out = child->take_stdout();
  EXPECT_EQ(run_task(out->next_line()), OutputLine{"started"});
  EXPECT_EQ(run_task(child->wait()), 0u);
  child.reset();
  EXPECT_EQ(live_members(group), 1);
  ::kill(-group, SIGKILL);
}

}  // namespace
}  // namespace korvanta
