// Console throughput: the stand-in server prints 200,000 numbered lines as fast as it can and
// exits; the host runs it through the server run job. Reports the lines per second that reach the
// event sink (checked to be all there, in order) and the host's peak memory (VmHWM) while it runs.
//
// The sink only checks and counts, so the figure is the host's side: pipe reading, line
// splitting, event JSON and the emit call, not the page.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/use_future.hpp>

#include "bench_app.hpp"
#include "servers/run_job.hpp"
#include "standin_server_run.hpp"

using namespace korvanta;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 200'000;
constexpr std::string_view kServerId = "bench";
constexpr std::string_view kNumberedPrefix = R"({"id":"bench","line":"[Server thread/INFO]: line )";

class CountingApp : public bench::BenchApp {
 public:
  using BenchApp::BenchApp;

  void emit(std::string_view event, std::string payload) override {
    if (event != "server-log" || !payload.starts_with(kNumberedPrefix)) return;
    const auto number_end = payload.find('"', kNumberedPrefix.size());
    const int number = std::stoi(payload.substr(kNumberedPrefix.size(), number_end - kNumberedPrefix.size()));
    std::lock_guard lock(mutex_);
    if (number != received_ + 1) ++out_of_order_;
    ++received_;
    if (received_ == 1) first_ = Clock::now();
    if (received_ == kLines) {
      last_ = Clock::now();
      all_in_.notify_all();
    }
  }

  // Waits (bounded) for every numbered line; the seconds from the first to the last, or a
  // negative figure when they did not all arrive.
  double wait_for_all(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!all_in_.wait_for(lock, limit, [&] { return received_ >= kLines; })) return -1;
    return std::chrono::duration<double>(last_ - first_).count();
  }
  int received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int out_of_order() const {
    std::lock_guard lock(mutex_);
    return out_of_order_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable all_in_;
  int received_ = 0;
  int out_of_order_ = 0;
  Clock::time_point first_, last_;
};

}  // namespace

int main() {
  auto& fakes = fakes::shared_fakes();
  CountingApp app(fakes.folder() / "console-bench");
  bench::serve_standin_server_version(fakes);
  bench::place_standin_server_jar(app, kServerId);
  Servers servers;

  const StartConfig config = bench::standin_server_config(
      kServerId, "-Dstandin.lines=" + std::to_string(kLines) + " -Dstandin.exit=true");
  const long baseline_kib = bench::status_kib("VmRSS");
  const auto started = Clock::now();
  auto job = asio::co_spawn(asio::make_strand(runtime()), run_server(app, servers, config), asio::use_future);
  const double console_seconds = app.wait_for_all(std::chrono::seconds(120));
  if (job.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the run job did not end\n");
    return 1;
  }
  const double total_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const auto result = job.get();
  const long peak_kib = bench::status_kib("VmHWM");

  if (!result) {
    std::fprintf(stderr, "the run job failed: %s\n", result.error().c_str());
    return 1;
  }
  if (console_seconds < 0 || app.out_of_order() != 0) {
    std::fprintf(stderr, "lines lost or out of order: %d of %d arrived, %d out of order\n", app.received(), kLines,
                 app.out_of_order());
    return 1;
  }
  std::printf("console lines: %d, all in order\n", kLines);
  std::printf("first to last line at the sink: %.3f s\n", console_seconds);
  std::printf("whole run (version file, Java check, JVM start and exit): %.3f s\n", total_seconds);
  std::printf("host memory: %.1f MiB before the run, peak %.1f MiB (VmHWM)\n", baseline_kib / 1024.0,
              peak_kib / 1024.0);
  std::printf("console lines/s: %.0f, %.2fx the 500,000 target\n", kLines / console_seconds,
              kLines / console_seconds / 500000.0);
  return 0;
}
