/*
 * Keeps emitted events in a deque under one mutex and hands them out oldest first, in batches
 * capped by size. A push sets delivery_pending_ and delivered() clears it only once nothing waits,
 * so one delivery is scheduled at a time. queued_bytes_ is atomic so that has_room() can read it
 * without taking the lock.
 */
#include "shell/event_queue.hpp"

#include "common/json.hpp"

namespace korvanta::shell {

namespace {
// Counts only the name and the payload, not the brackets, quotes and commas that batch_json adds.
std::size_t size_of(const QueuedEvent& event) { return event.name.size() + event.payload_json.size(); }
}  // namespace

bool EventQueue::push(std::string_view name, std::string payload_json) {
  QueuedEvent event{std::string(name), std::move(payload_json)};
  const std::size_t size = size_of(event);
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  queued_bytes_.fetch_add(size, std::memory_order_relaxed);
  return !std::exchange(delivery_pending_, true);
}

std::vector<QueuedEvent> EventQueue::take() {
  std::vector<QueuedEvent> batch;
  std::size_t taken = 0;
  std::lock_guard lock(mutex_);
  // The first event is taken whatever its size. With a 256 KiB cap and events of 100 KiB each, two
  // are taken (200 KiB), and the third, which would bring the batch to 300 KiB, waits.
  while (!events_.empty() && (batch.empty() || taken + size_of(events_.front()) <= batch_bytes_)) {
    taken += size_of(events_.front());
    batch.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  queued_bytes_.fetch_sub(taken, std::memory_order_relaxed);
  return batch;
}

bool EventQueue::delivered() {
  std::lock_guard lock(mutex_);
  delivery_pending_ = !events_.empty();
  return delivery_pending_;
}

std::string batch_json(const std::vector<QueuedEvent>& batch) {
  // Payloads are already JSON, so they go in as they are.
  std::string json = "[";
  std::size_t size = 2;
  for (const auto& event : batch) size += event.name.size() + event.payload_json.size() + 8;
  json.reserve(size);
  // A batch is mostly one or two names over and over: each is quoted once per run of it.
  std::string_view name;
  std::string quoted_name;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) json += ',';
    if (i == 0 || batch[i].name != name) {
      name = batch[i].name;
      quoted_name = to_compact_json(Json(batch[i].name));
    }
    const auto& payload = batch[i].payload_json;
    json += '[';
    json += quoted_name;
    json += ',';
    // An empty payload goes out as null, which keeps the array valid JSON.
    json += payload.empty() ? std::string_view("null") : std::string_view(payload);
    json += ']';
  }
  return json + "]";
}

}  // namespace korvanta::shell
