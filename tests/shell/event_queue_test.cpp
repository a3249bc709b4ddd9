#include "shell/event_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace korvanta::shell {
namespace {

TEST(EventQueue, SchedulesOneDeliveryPerBatch) {
  EventQueue queue;
  EXPECT_TRUE(queue.push("game-log", "1"));
  EXPECT_FALSE(queue.push("game-log", "2"));
  EXPECT_FALSE(queue.push("server-log", "3"));
  const auto batch = queue.take();
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0].payload_json, "1");
  EXPECT_EQ(batch[2].name, "server-log");
  EXPECT_TRUE(queue.take().empty());
  EXPECT_TRUE(queue.push("game-log", "4")) << "a push after a take schedules the next delivery";
}

TEST(EventQueue, KeepsEachEmittersOrderAcrossThreads) {
  EventQueue queue;
  constexpr int kPerThread = 5000;
  std::vector<std::jthread> emitters;
  for (int thread = 0; thread < 4; ++thread)
    emitters.emplace_back([&queue, thread] {
      for (int i = 0; i < kPerThread; ++i) queue.push("e" + std::to_string(thread), std::to_string(i));
    });
  emitters.clear();

  std::vector<int> next(4, 0);
  for (const auto& event : queue.take()) {
    const int thread = event.name[1] - '0';
    EXPECT_EQ(std::stoi(event.payload_json), next[thread]++);
  }
  EXPECT_EQ(next, std::vector<int>(4, kPerThread));
}

TEST(EventQueue, DeliversABatchInOneScript) {
  const std::vector<QueuedEvent> batch = {{"game-log", R"({"id":"a","line":"x\"y"})"}, {"odd\"name", ""}};
  EXPECT_EQ(delivery_script(batch),
            R"(window.__KORVANTA_DELIVER__&&window.__KORVANTA_DELIVER__([["game-log",{"id":"a","line":"x\"y"}],)"
            R"(["odd\"name",null]]);)");
}

}  // namespace
}  // namespace korvanta::shell
