#include "common/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "support/run_task.hpp"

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

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

// Blocking work that throws (a stream's read error, say) never ends the process from its thread:
// work answering a result with a text answers the thrown text, and any other work's exception is
// thrown again in its caller, where the command or run task turns it into its failure.
TEST(Runtime, WhatBlockingWorkThrowsReachesItsCaller) {
  const auto throws_text = []() -> std::expected<int, std::string> { throw std::runtime_error("Input/output error"); };
  EXPECT_EQ(testing::run_task(run_blocking(throws_text)).error(), "Input/output error");
  EXPECT_EQ(testing::run_task(run_blocking_within(5s, throws_text))->error(), "Input/output error");
  EXPECT_EQ(testing::run_task(run_blocking_within(5s, [throws_text](std::stop_token) { return throws_text(); }))->error(),
            "Input/output error");

  const auto throws = []() -> int { throw std::runtime_error("no value"); };
  EXPECT_THROW(testing::run_task(run_blocking(throws)), std::runtime_error);
  EXPECT_THROW(testing::run_task(run_blocking_within(5s, throws)), std::runtime_error);
  // Thrown after its caller gave up, it goes nowhere.
  const auto late_throw = []() -> int {
    std::this_thread::sleep_for(100ms);
    throw std::runtime_error("late");
  };
  EXPECT_EQ(testing::run_task(run_blocking_within(10ms, late_throw)), std::nullopt);
  std::this_thread::sleep_for(200ms);
}

TEST(Runtime, BlockingWorkWithinALimit) {
  // In time: its result.
  auto quick = testing::run_task(run_blocking_within(5s, [] { return 42; }));
  EXPECT_EQ(quick, 42);

  // Too slow: the caller carries on at the limit; the result goes to the late handler.
  std::atomic<int> late{0};
  const auto began = std::chrono::steady_clock::now();
  auto slow = testing::run_task(run_blocking_within(
      100ms,
      [] {
        std::this_thread::sleep_for(400ms);
        return 7;
      },
      [&](int result) { late = result; }));
  EXPECT_EQ(slow, std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 350ms);
  EXPECT_TRUE(eventually([&] { return late == 7; }));

  // Aborted while waiting: the task ends at once, the work still finishes.
  std::atomic<bool> worked{false}, resumed{false};
  auto waiting = [&]() -> Task<void> {
    co_await run_blocking_within(10s, [&] {
      std::this_thread::sleep_for(200ms);
      worked = true;
    });
    resumed = true;
  };
  TaskHandle task = spawn(waiting());
  std::this_thread::sleep_for(50ms);
  task.abort();
  EXPECT_TRUE(eventually([&] { return task.is_finished(); }));
  EXPECT_FALSE(worked);
  EXPECT_TRUE(eventually([&] { return worked.load(); }));
  EXPECT_FALSE(resumed);
}

// Work that takes a stop token learns when its caller gave up, whichever way: the limit, the
// caller's stop, or the task's abort; so it can end a wait of its own (a prompt on the screen).
TEST(Runtime, BlockingWorkLearnsThatItsCallerGaveUp) {
  std::atomic<int> told{0};
  const auto wait_until_given_up = [&](std::stop_token given_up) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, given_up, 20s, [] { return false; });
    if (given_up.stop_requested()) ++told;
  };
  EXPECT_EQ(testing::run_task(run_blocking_within(50ms, wait_until_given_up)), std::nullopt);
  EXPECT_TRUE(eventually([&] { return told == 1; }));

  std::stop_source stop;
  auto stopped = std::async(std::launch::async, [&] {
    return testing::run_task(run_blocking_within(std::chrono::steady_clock::duration::max(), wait_until_given_up, {},
                                                 stop.get_token()));
  });
  std::this_thread::sleep_for(50ms);
  stop.request_stop();
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return told == 2; }));

  auto waiting = [&]() -> Task<void> {
    co_await run_blocking_within(std::chrono::steady_clock::duration::max(), wait_until_given_up);
  };
  TaskHandle task = spawn(waiting());
  std::this_thread::sleep_for(50ms);
  task.abort();
  EXPECT_TRUE(eventually([&] { return task.is_finished(); }));
  EXPECT_TRUE(eventually([&] { return told == 3; }));

  // Work that finished in time is never told.
  EXPECT_EQ(testing::run_task(run_blocking_within(5s, [](std::stop_token given_up) { return given_up.stop_requested(); })),
            false);
}

// A task on a one-thread loop, with its timers and what it awaits, never moves to another thread,
// and can be aborted like any other.
TEST(Runtime, AnIoThreadTaskStaysOnOneThread) {
  constexpr int kTasks = 4;
  std::mutex mutex;
  std::vector<std::set<std::thread::id>> threads(kTasks);
  std::atomic<int> waits{0};
  auto waiting_forever = [&](int task) -> Task<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
      {
        std::lock_guard lock(mutex);
        threads[task].insert(std::this_thread::get_id());
      }
      ++waits;
    }
  };
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(spawn_on_io_thread(waiting_forever(i)));
  EXPECT_TRUE(eventually([&] { return waits > 400; }));
  for (auto& task : tasks) task.abort();
  EXPECT_TRUE(eventually([&] { return std::ranges::all_of(tasks, &TaskHandle::is_finished); }));
  std::lock_guard lock(mutex);
  for (const auto& seen : threads) EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace korvanta
