#include "shell/event_queue.hpp"

#include "common/json.hpp"

namespace korvanta::shell {

bool EventQueue::push(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), std::move(payload_json)});
  if (delivery_pending_) return false;
  delivery_pending_ = true;
  return true;
}

std::vector<QueuedEvent> EventQueue::take() {
  std::lock_guard lock(mutex_);
  delivery_pending_ = false;
  return std::exchange(events_, {});
}

std::string delivery_script(const std::vector<QueuedEvent>& batch) {
  // Payloads are already JSON, and JSON is a script expression, so they go in as they are.
  std::string script = "window.__KORVANTA_DELIVER__&&window.__KORVANTA_DELIVER__([";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) script += ',';
    const auto& payload = batch[i].payload_json;
    script += '[' + to_compact_json(Json(batch[i].name)) + ',' + (payload.empty() ? "null" : payload) + ']';
  }
  return script + "]);";
}

}  // namespace korvanta::shell
