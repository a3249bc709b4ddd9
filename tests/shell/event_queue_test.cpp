/*
 * Exercises EventQueue, which gathers named events with their JSON payloads into batches for the
 * page. The page takes one batch at a time. push reports whether it scheduled a delivery, and
 * delivered reports whether another batch is waiting once the page's turn ends. has_room compares
 * the held bytes with the first bound, while the second bound caps the size of one batch.
 * batch_json then turns a batch into a single JSON array.
 */
#include "shell/event_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/json.hpp"

namespace korvanta::shell {
namespace {

TEST(EventQueue, DeliversOneBatchAtATime) {
  EventQueue queue;
  // Only the push into an empty queue with nothing in flight returns true and schedules a
  // delivery; later pushes join the same pending batch.
  EXPECT_TRUE(queue.push("game-log", "1"));
  EXPECT_FALSE(queue.push("game-log", "2"));
  EXPECT_FALSE(queue.push("server-log", "3"));
  const auto batch = queue.take();
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0].payload_json, "1");
  EXPECT_EQ(batch[2].name, "server-log");

  // While the page runs a batch, what arrives waits for it rather than piling up batches.
  EXPECT_FALSE(queue.push("game-log", "4"));
  EXPECT_TRUE(queue.delivered()) << "the page's turn ends with the next batch scheduled";
  EXPECT_EQ(queue.take().size(), 1u);
  EXPECT_FALSE(queue.delivered()) << "nothing left: the next push schedules";
  EXPECT_TRUE(queue.push("game-log", "5"));
}

// Two 48-byte events hold 96 bytes, which is still under the bound of 100, so the third one takes
// the queue past it.
TEST(EventQueue, HasRoomUntilItsBoundWaitsForThePage) {
  EventQueue queue(100);
  const std::string payload(40, 'x');  // with the name, 48 bytes an event
  EXPECT_TRUE(queue.has_room());
  queue.push("game-log", payload);
  queue.push("game-log", payload);
  EXPECT_TRUE(queue.has_room());
  queue.push("game-status", payload);
  EXPECT_FALSE(queue.has_room());
  // Statuses and the host's own lines never wait: a push always lands.
  queue.push("game-status", payload);
  EXPECT_EQ(queue.take().size(), 4u);
  // Room is measured only on what is still held, so taking the batch resets it to zero.
  EXPECT_TRUE(queue.has_room()) << "taken for the page, the batch no longer counts here";
}

TEST(EventQueue, HandsThePageABatchAtMostAtATime) {
  // The second bound caps one batch at 100 bytes. Two 48-byte events make 96; a third would make
  // 144, so each take hands over two events. The fifth is left alone because the 508-byte event
  // cannot join it.
  EventQueue queue(1000, 100);
  const std::string payload(40, 'x');  // with the name, 48 bytes an event
  for (int i = 0; i < 5; ++i) queue.push("game-log", payload);
  queue.push("game-log", std::string(500, 'y'));
  EXPECT_EQ(queue.take().size(), 2u);
  EXPECT_TRUE(queue.delivered()) << "the rest goes in the next delivery";
  EXPECT_EQ(queue.take().size(), 2u);
  EXPECT_TRUE(queue.delivered());
  EXPECT_EQ(queue.take().size(), 1u) << "one that would not fit beside the last goes on its own";
  EXPECT_TRUE(queue.delivered());
  const auto big = queue.take();
  ASSERT_EQ(big.size(), 1u) << "an event larger than a batch still goes";
  EXPECT_EQ(big[0].payload_json.size(), 500u);
  EXPECT_FALSE(queue.delivered());
}

TEST(EventQueue, KeepsEachEmittersOrderAcrossThreads) {
  EventQueue queue;
  constexpr int kPerThread = 5000;
  std::vector<std::jthread> emitters;
  for (int thread = 0; thread < 4; ++thread)
    emitters.emplace_back([&queue, thread] {
      for (int i = 0; i < kPerThread; ++i) queue.push("e" + std::to_string(thread), std::to_string(i));
    });
  // Clearing the vector joins every jthread, so all 20000 pushes land before take.
  emitters.clear();

  std::vector<int> next(4, 0);
  for (const auto& event : queue.take()) {
    // Emitter names are "e0" to "e3", so the second character is the thread index.
    const int thread = event.name[1] - '0';
    EXPECT_EQ(std::stoi(event.payload_json), next[thread]++);
  }
  EXPECT_EQ(next, std::vector<int>(4, kPerThread));
}

// An empty payload becomes null, and a quote in the name is escaped, so the array parses as JSON.
TEST(EventQueue, HandsABatchOnAsOneJsonText) {
  const std::vector<QueuedEvent> batch = {{"game-log", R"({"id":"a","line":"x\"y"})"}, {"odd\"name", ""}};
  const std::string json = batch_json(batch);
  EXPECT_EQ(json, R"([["game-log",{"id":"a","line":"x\"y"}],["odd\"name",null]])");
  EXPECT_TRUE(Json::parse(json).is_array());
}

}  // namespace
}  // namespace korvanta::shell
