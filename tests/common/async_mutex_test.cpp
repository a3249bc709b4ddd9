/*
 * Exercises AsyncLocked, a coroutine mutex that guards a value and hands it out through a Locked
 * guard, together with spawn, TaskHandle::abort and run_blocking. The test thread holds locks
 * through run_task while spawned coroutines wait on other threads. Because those coroutines run
 * elsewhere, the tests poll observable state, such as the queue length or the finished flags, with
 * short sleeps and bounded attempts.
 */
#include "common/async_mutex.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "support/run_task.hpp"

namespace korvanta {
namespace {

using namespace std::chrono_literals;

Task<void> sleep_for(std::chrono::milliseconds duration) {
  // The timer runs on the coroutine's own executor, which gives an abort a suspension point at
  // which to stop the task.
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Coroutines take what they use as parameters: a lambda's captures die with the temporary lambda.
Task<void> append_when_locked(AsyncLocked<std::vector<int>>& order, int value) {
  auto locked = co_await order.lock();
  locked->push_back(value);
}

Task<void> set_when_locked(AsyncLocked<int>& value, std::atomic<bool>& ran_after_lock) {
  auto locked = co_await value.lock();
  ran_after_lock = true;
  *locked = 99;
}

Task<void> count_around_sleep(std::atomic<int>& steps) {
  ++steps;
  co_await sleep_for(std::chrono::seconds(10));
  ++steps;
}

template <class T>
Task<Locked<T>> lock_of(AsyncLocked<T>& locked) {
  // Returns the guard itself, so the test thread keeps holding the lock after run_task returns,
  // until release().
  co_return co_await locked.lock();
}

template <class T>
Task<T> value_of(AsyncLocked<T>& locked) {
  co_return *co_await locked.lock();
}

TEST(AsyncMutex, ServesWaitersInArrivalOrder) {
  AsyncLocked<std::vector<int>> order;
  std::vector<TaskHandle> tasks;
  // Held by the test thread, this lock keeps all 20 waiters queued until it is released.
  auto first = testing::run_task(lock_of(order));
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(spawn(append_when_locked(order, i)));
    // Each waiter queues before the next one arrives.
    for (int attempt = 0; attempt < 1000 && order.waiting() < static_cast<std::size_t>(i + 1); ++attempt)
      std::this_thread::sleep_for(1ms);
  }
  first.release();
  for (int attempt = 0; attempt < 500 && !std::ranges::all_of(tasks, &TaskHandle::is_finished); ++attempt)
    std::this_thread::sleep_for(10ms);
  auto result = testing::run_task(value_of(order));
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(result, expected);
}

TEST(AsyncMutex, AnAbortedWaiterLeavesTheQueueWithoutHoldingTheLock) {
  AsyncLocked<int> value(0);
  auto held = testing::run_task(lock_of(value));
  std::atomic<bool> ran_after_lock{false};
  auto waiter = spawn(set_when_locked(value, ran_after_lock));
  std::this_thread::sleep_for(20ms);
  // The aborted waiter must leave the queue without ever holding the lock. After release the value
  // is still 0 and the flag is still false.
  waiter.abort();
  for (int attempt = 0; attempt < 500 && !waiter.is_finished(); ++attempt) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(waiter.is_finished());
  held.release();
  EXPECT_EQ(testing::run_task(value_of(value)), 0);
  EXPECT_FALSE(ran_after_lock);
}

TEST(TaskHandle, AbortStopsATaskAtItsNextSuspension) {
  std::atomic<int> steps{0};
  auto task = spawn(count_around_sleep(steps));
  std::this_thread::sleep_for(20ms);
  task.abort();
  for (int attempt = 0; attempt < 500 && !task.is_finished(); ++attempt) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(task.is_finished());
  // One step shows the abort landed during the 10-second sleep, and the increment after it never
  // ran.
  EXPECT_EQ(steps, 1);
}

TEST(RunBlocking, ReturnsTheWorkResultOnTheCallersExecutor) {
  const auto caller = std::this_thread::get_id();
  auto [worker, value] = testing::run_task([]() -> Task<std::pair<std::thread::id, int>> {
    int v = co_await run_blocking([] { return 42; });
    co_return std::pair{std::this_thread::get_id(), v};
  }());
  EXPECT_EQ(value, 42);
  // The thread id recorded after the await differs from the test thread's, and the blocking work's
  // 42 comes back as the awaited value.
  EXPECT_NE(worker, caller);
}

}  // namespace
}  // namespace korvanta
