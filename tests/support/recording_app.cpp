/*
 * Records everything the code under test sends to the page. Every emit variant updates the
 * PageRecord under mutex_ and then appends a RecordedEvent through emit. Waiters in wait_for are
 * woken through changed_. The data home is either a fresh temporary folder, which is deleted on
 * destruction, or a borrowed folder that is left in place.
 */
#include "support/recording_app.hpp"

#include <random>

#include "common/log_events.hpp"

namespace korvanta::testing {

RecordingApp::RecordingApp(std::string_view name_tail) {
  std::random_device random;
  home_ = std::filesystem::temp_directory_path() /
          ("korvanta-test-" + std::to_string(random()) + std::to_string(random()) + std::string(name_tail));
  std::filesystem::create_directories(home_);
}

RecordingApp::RecordingApp(SharedHome home) : home_(std::move(home.path)), owns_home_(false) {}

RecordingApp::~RecordingApp() {
  if (!owns_home_) return;
  std::error_code ignored;
  // Errors are ignored so that a destructor never throws.
  std::filesystem::remove_all(home_, ignored);
}

std::expected<std::filesystem::path, std::string> RecordingApp::data_home() const {
  if (no_data_home) return std::unexpected(std::string("no home in this test"));
  return home_;
}

void RecordingApp::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    // The payload is stored parsed, so tests can read its fields directly.
    events_.push_back({std::string(event), Json::parse(payload_json), std::chrono::steady_clock::now()});
  }
  changed_.notify_all();
}

void RecordingApp::emit_run_state(std::string_view event, std::string_view id, std::string payload_json, bool live) {
  {
    std::lock_guard lock(mutex_);
    // record_ shares mutex_ with events_, so the record and the event list change under the same
    // lock.
    record_.run_state(event, id, payload_json, live);
  }
  emit(event, std::move(payload_json));
}

void RecordingApp::emit_run_detail(std::string_view status_event, std::string_view event, std::string_view id,
                                   std::string members_json) {
  std::optional<std::string> detail;
  {
    std::lock_guard lock(mutex_);
    // PageRecord decides whether a detail event is produced at all; when it returns none, nothing
    // is emitted.
    detail = record_.run_detail(status_event, event, id, members_json);
  }
  if (detail) emit(event, std::move(*detail));
}

void RecordingApp::emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    record_.console_line(console, id, line);
  }
  emit(console.line, log_line_json(id, line));
}

void RecordingApp::emit_state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change) {
  std::optional<std::string> state;
  {
    std::lock_guard lock(mutex_);
    state = record_.state(event, change);
  }
  if (state) emit(event, std::move(*state));
}

std::vector<Json> RecordingApp::kept(std::string_view event) const {
  std::vector<Json> states;
  std::lock_guard lock(mutex_);
  for (const auto& payload : record_.replay(event)) states.push_back(Json::parse(payload));
  return states;
}

std::expected<void, std::string> RecordingApp::open(std::string_view target) {
  // A failing open leaves no entry in opened().
  if (!open_failure.empty()) return std::unexpected(open_failure);
  std::lock_guard lock(mutex_);
  opened_.emplace_back(target);
  return {};
}

std::vector<RecordedEvent> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingApp::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> RecordingApp::lines(std::string_view event, std::string_view id) const {
  std::vector<std::string> result;
  // events() copies the list under the lock, so the scan runs without holding it. A payload
  // without "id" matches only an empty id.
  for (const auto& recorded : events()) {
    if (recorded.name == event && recorded.payload.value("id", "") == id) result.push_back(recorded.payload["line"]);
  }
  return result;
}

bool RecordingApp::wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                            std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate runs while mutex_ is held, so calling events() or any other locking member from
  // it would deadlock.
  return changed_.wait_for(lock, limit, [&] { return done(events_); });
}

}  // namespace korvanta::testing
