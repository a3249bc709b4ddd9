#include "common/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta {
namespace {

using namespace std::chrono_literals;

Task<void> blocking_work_forever(std::atomic<int>& rounds) {
  for (;;) {
    co_await run_blocking([] { std::this_thread::yield(); });
    ++rounds;
  }
}

// Many aborts racing the end of blocking work: none may crash the process (a cancellation
// forwarded into the blocking pool once outlived the work), and every task still ends.
TEST(Runtime, AbortsRacingBlockingWorkEndEveryTask) {
  constexpr int kTasks = 200;
  std::vector<std::atomic<int>> rounds(kTasks);
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(spawn(blocking_work_forever(rounds[i])));
  for (int i = 0; i < kTasks; ++i) {
    for (int attempt = 0; attempt < 1000 && rounds[i] == 0; ++attempt) std::this_thread::sleep_for(1ms);
    tasks[i].abort();
  }
  for (int attempt = 0; attempt < 1000 && !std::ranges::all_of(tasks, &TaskHandle::is_finished); ++attempt)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::ranges::all_of(tasks, &TaskHandle::is_finished));
}

}  // namespace
}  // namespace korvanta
