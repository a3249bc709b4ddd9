// Flood: the stand-in game prints numbered lines as fast as it can for 20 s, launched and killed
// through the commands as the page does it. Its lines go through the real readers and the shell's
// event queue to a page stand-in that takes batches as the window does: the main thread takes a
// batch and hands its JSON text to the page's thread, which parses it and reports back, and only then
// is the next batch taken. Reports the host's peak private memory (RssAnon) above idle, the lines
// per second that reach the page, the lines lost (gaps in the numbers) and how long `game_kill`
// takes to answer.
//
// Then a start-up beside it: a server that prints 30,000 lines before its ready line, from the
// start of its run to "running" at the page, with the queue bounded against the same queue without
// a bound whose deliveries never wait for the page (as before the bound), rounds taken in turn.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_app.hpp"
#include "fakes/standin-game/standin_game.hpp"
#include "main/dispatcher.hpp"
#include "main/shared_states.hpp"
#include "servers/run_job.hpp"
#include "shell/event_queue.hpp"
#include "standin_server_run.hpp"
#include "support/invoke.hpp"
#include "support/run_task.hpp"

using namespace korvanta;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kFloodTime = std::chrono::seconds(20);
constexpr std::string_view kInstance = "flood";
constexpr std::string_view kServer = "startup";
constexpr int kStartupLines = 30'000;
constexpr int kStartupRounds = 9;

// What this process holds privately, without shared pages, in KiB.
long private_kib() { return bench::status_kib("RssAnon"); }

// The highest private memory seen while it lives, sampled every 10 ms.
class PeakMemory {
 public:
  PeakMemory() : sampler_([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        long now = private_kib();
        long seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }) {}
  long peak_kib() const { return peak_.load(); }

 private:
  std::atomic<long> peak_ = private_kib();
  std::jthread sampler_;
};

// An event loop on a thread of its own, standing in for the window's main thread or the page's.
class Loop {
 public:
  Loop() : thread_([this] { context_.run(); }) {}
  ~Loop() {
    context_.stop();
    thread_.join();
  }
  template <class F>
  void post(F work) {
    asio::post(context_, std::move(work));
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(context_);
  std::thread thread_;
};

// The page's side: counts the numbered lines of the watched id (a number out of turn is a loss)
// and notes each status it is handed.
class PageStandIn {
 public:
  explicit PageStandIn(std::string_view numbered_prefix) : prefix_(numbered_prefix) {}

  // Reads one batch as the bridge's listeners would, handing each event's status or line
  // on. Only the strings after "status" and "line" are read, with a plain scan, so that the
  // stand-in's own reading (a script engine's work in the window) costs the host's figure little.
  void run(const std::string& batch) {
    std::lock_guard lock(mutex_);
    for (std::size_t at = batch.find("\":\""); at != std::string::npos; at = batch.find("\":\"", at)) {
      const std::string_view key = key_before(batch, at);
      const std::size_t start = at + 3;
      std::size_t end = start;
      while (end < batch.size() && batch[end] != '"') end += batch[end] == '\\' ? 2 : 1;
      const std::string_view text(batch.data() + start, end - start);
      if (key == "status") {
        statuses_.emplace_back(text);
        changed_.notify_all();
      } else if (key == "line") {
        take_line(text);
      }
      at = end + 1;
    }
  }

  long lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  long lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
  }
  // Waits (bounded) for the status; false on time-out.
  bool wait_for_status(const std::string& status, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end(); });
  }

 private:
  // The key whose closing quote is at `at`.
  static std::string_view key_before(const std::string& batch, std::size_t at) {
    const std::size_t open = batch.rfind('"', at - 1);
    return open == std::string::npos ? std::string_view() : std::string_view(batch).substr(open + 1, at - open - 1);
  }

  // Under the lock.
  void take_line(std::string_view line) {
    if (!line.starts_with(prefix_)) return;
    // The last line of a killed game may stop anywhere, even before its number.
    long number = 0;
    const char* digits = line.data() + prefix_.size();
    if (std::from_chars(digits, line.data() + line.size(), number).ec != std::errc()) return;
    if (number != last_ + 1) lost_ += std::max(0L, number - last_ - 1);
    last_ = number;
    ++lines_;
  }

  const std::string prefix_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> statuses_;
  long last_ = 0;
  long lines_ = 0;
  long lost_ = 0;
};

// The window's side, as the shell delivers: emits land in the event queue; the main thread takes a
// batch and hands it to the page. Bounded, the next batch is taken once the page has run
// the last one and readers wait while the queue is full; unbounded, batches go as fast as they
// come and pile up on their way to the page, as before the bound.
class WindowStandIn : public bench::BenchApp {
 public:
  WindowStandIn(std::filesystem::path home, PageStandIn& page, bool bounded)
      : BenchApp(std::move(home)), page_(page), bounded_(bounded),
        queue_(bounded ? shell::EventQueue() : shell::EventQueue(kUnbounded, kUnbounded)) {}

  void emit(std::string_view event, std::string payload) override {
    if (queue_.push(event, std::move(payload))) main_.post([this] { deliver(); });
  }
  bool has_output_room() const override { return queue_.has_room(); }

 private:
  void deliver() {
    auto batch = std::make_shared<const std::string>(shell::batch_json(queue_.take()));
    page_thread_.post([this, batch] {
      page_.run(*batch);
      if (bounded_) main_.post([this] { delivered(); });
    });
    if (!bounded_) delivered();
  }
  void delivered() {
    if (queue_.delivered()) main_.post([this] { deliver(); });
  }

  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  PageStandIn& page_;
  const bool bounded_;
  shell::EventQueue queue_;
  Loop page_thread_;
  Loop main_;  // declared last: ends first, so nothing is posted to a page thread that is gone
};

Task<void> sign_in(Auth& auth) {
  auto login = co_await auth.login.lock();
  *login = GameLogin{"0123456789abcdef0123456789abcdef", "Bench", "token", "client", Clock::now() + std::chrono::hours(1)};
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct FloodFigures {
  double peak_above_idle_mb = 0;
  double lines_per_second = 0;
  long lost = 0;
  double kill_answer_ms = 0;
  double kill_status_ms = 0;
};

std::optional<FloodFigures> flood(fakes::FakeServices& fakes) {
  fakes.reset();
  fakes::serve_standin_game(fakes);
  PageStandIn page("standin: flood ");
  WindowStandIn window(fakes.folder() / "flood-bench", page, true);
  SharedStates states;
  testing::CommandHost host{window, states};
  testing::run_task(sign_in(states.auth));

  const long idle_kib = private_kib();
  PeakMemory peak;
  const Json config = {{"config",
                        {{"instanceId", kInstance},
                         {"loader", "vanilla"},
                         {"memoryMb", 256},
                         {"javaPath", ""},
                         {"jvmArgs", "-Dstandin.flood=true"}}}};
  if (!testing::invoke(host, "game_launch", config)) return std::nullopt;
  if (!page.wait_for_status("running", std::chrono::seconds(300))) return std::nullopt;
  for (int i = 0; i < 30000 && page.lines() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const long first = page.lines();
  const auto start = Clock::now();
  std::this_thread::sleep_for(kFloodTime);
  const long last = page.lines();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  FloodFigures figures;
  const auto kill = Clock::now();
  if (!testing::invoke(host, "game_kill", Json{{"id", kInstance}})) return std::nullopt;
  figures.kill_answer_ms = ms_since(kill);
  if (!page.wait_for_status("exited", std::chrono::seconds(60))) return std::nullopt;
  figures.kill_status_ms = ms_since(kill);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the readers drain what the game left
  figures.peak_above_idle_mb = (peak.peak_kib() - idle_kib) / 1024.0;
  figures.lines_per_second = (last - first) / seconds;
  figures.lost = page.lost();
  return figures;
}

// A server that prints kStartupLines lines, then its ready line: milliseconds from the start of
// its run to "running" at the page.
std::optional<double> startup_ms(fakes::FakeServices& fakes, bool bounded, int round) {
  PageStandIn page("[Server thread/INFO]: line ");
  WindowStandIn window(fakes.folder() / ("startup-bench-" + std::to_string(round) + (bounded ? "b" : "u")), page, bounded);
  bench::place_standin_server_jar(window, kServer);
  const StartConfig config = bench::standin_server_config(
      kServer, "-Dstandin.lines=" + std::to_string(kStartupLines) + " -Dstandin.readyLast=true -Dstandin.exit=true");
  Servers servers;
  const auto start = Clock::now();
  auto job = asio::co_spawn(asio::make_strand(runtime()), run_server(window, servers, config), asio::use_future);
  const bool ready = page.wait_for_status("running", std::chrono::seconds(120));
  const double ms = ms_since(start);
  const bool ended = job.wait_for(std::chrono::seconds(60)) == std::future_status::ready && job.get().has_value();
  if (!ready || !ended || page.lines() != kStartupLines || page.lost() != 0) return std::nullopt;
  return ms;
}

}  // namespace

int main() {
  auto& fakes = fakes::shared_fakes();
  const auto figures = flood(fakes);
  if (!figures) {
    std::fprintf(stderr, "the flooding game did not run, or game_kill did not end it\n");
    return 1;
  }
  std::printf("flood for %lld s: %.0f lines/s reached the page, %ld lost\n",
              static_cast<long long>(kFloodTime.count()), figures->lines_per_second, figures->lost);
  std::printf("game_kill answered in %.1f ms; its \"exited\" reached the page in %.1f ms\n", figures->kill_answer_ms,
              figures->kill_status_ms);
  std::printf("host private memory (RssAnon): peak %.1f MB above idle\n", figures->peak_above_idle_mb);

  bench::serve_standin_server_version(fakes);
  std::vector<double> bounded, unbounded;
  for (int round = 0; round < kStartupRounds; ++round) {
    const auto with_bound = startup_ms(fakes, true, round);
    const auto without = startup_ms(fakes, false, round);
    if (!with_bound || !without) {
      std::fprintf(stderr, "a start-up round lost lines or did not reach \"running\"\n");
      return 1;
    }
    bounded.push_back(*with_bound);
    unbounded.push_back(*without);
  }
  std::printf("server printing %d lines at start-up, start to \"running\" (median of %d): bounded %.0f ms, "
              "unbounded %.0f ms, %.2fx\n",
              kStartupLines, kStartupRounds, bench::median(bounded), bench::median(unbounded), bench::median(bounded) / bench::median(unbounded));

  const bool met = figures->peak_above_idle_mb <= 100 && figures->kill_answer_ms <= 1000 &&
                   figures->lines_per_second >= 500000 && figures->lost == 0;
  std::printf("flood: %.2fx the 500,000 lines/s target, %.0f of 100 MB, kill %.0f of 1000 ms, %ld lost: %s\n",
              figures->lines_per_second / 500000.0, figures->peak_above_idle_mb, figures->kill_answer_ms,
              figures->lost, met ? "targets met" : "targets missed");
  return met ? 0 : 1;
}
