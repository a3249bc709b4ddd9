#pragma once
// Events on their way to the page. Emitters on any thread append; the main thread takes the oldest
// batch and delivers it in one call into the page, in emission order, and takes the next only once
// the page has run the last one. So what waits here is all the host holds for the page: a reader
// of a child's output looks at has_room() before each line and holds its child back while there
// is none, as a terminal does.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::shell {

struct QueuedEvent {
  std::string name;
  std::string payload_json;
};

// How many bytes of events may wait for the page before readers are held back: a burst of output
// (a modded server's start-up) passes without waiting.
inline constexpr std::size_t kEventRoomBytes = 1024 * 1024;
// How many bytes one delivery hands the page at most: a batch of this size runs in the page well
// within a frame, so a flood leaves it time to draw and to answer.
inline constexpr std::size_t kEventBatchBytes = 256 * 1024;

class EventQueue {
 public:
  explicit EventQueue(std::size_t room_bytes = kEventRoomBytes, std::size_t batch_bytes = kEventBatchBytes)
      : room_bytes_(room_bytes), batch_bytes_(batch_bytes) {}

  // Never waits, so a status or a host's own line is never held up. Returns true when this event
  // found no delivery scheduled or running: the caller schedules exactly one.
  bool push(std::string_view name, std::string payload_json);

  // Whether less than the room's worth of events is waiting.
  bool has_room() const { return queued_bytes_.load(std::memory_order_relaxed) < room_bytes_; }

  // The oldest events, up to a batch's worth (at least one), for the delivery now running.
  std::vector<QueuedEvent> take();

  // The page has run the batch last taken. Returns true when more is waiting: the caller
  // schedules the next delivery; otherwise the next push does.
  bool delivered();

 private:
  const std::size_t room_bytes_;
  const std::size_t batch_bytes_;
  std::mutex mutex_;
  std::deque<QueuedEvent> events_;
  std::atomic<std::size_t> queued_bytes_ = 0;
  bool delivery_pending_ = false;  // scheduled or running
};

// A batch as one JSON text, an array of [name, payload] pairs: what the page's delivery function
// takes (see the bridge script).
std::string batch_json(const std::vector<QueuedEvent>& batch);

}  // namespace korvanta::shell
