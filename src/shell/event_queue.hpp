#pragma once
// Events on their way to the page. Emitters on any thread append; the main thread takes everything
// that piled up and delivers it in one script evaluation, in emission order.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::shell {

struct QueuedEvent {
  std::string name;
  std::string payload_json;
};

class EventQueue {
 public:
  // Returns true when this event found no delivery pending: the caller schedules exactly one.
  bool push(std::string_view name, std::string payload_json);

  // Everything queued so far; the next push schedules a new delivery.
  std::vector<QueuedEvent> take();

 private:
  std::mutex mutex_;
  std::vector<QueuedEvent> events_;
  bool delivery_pending_ = false;
};

// The script that hands a batch to the page's listeners (see the bridge script).
std::string delivery_script(const std::vector<QueuedEvent>& batch);

}  // namespace korvanta::shell
