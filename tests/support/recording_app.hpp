#pragma once
// An App for tests: a data folder of its own, every emitted event recorded, every open recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/page_record.hpp"

namespace korvanta::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
  std::chrono::steady_clock::time_point at;  // when it was emitted
};

class RecordingApp : public App {
 public:
  // A fresh temporary data home, removed with the object; `name_tail` ends its folder's name.
  explicit RecordingApp(std::string_view name_tail = "");
  // Another process's data home, as a second copy of the program on one data folder; left in place.
  struct SharedHome {
    std::filesystem::path path;
  };
  explicit RecordingApp(SharedHome home);
  ~RecordingApp() override;

  std::expected<std::filesystem::path, std::string> data_home() const override;
  void emit(std::string_view event, std::string payload_json) override;
  // Kept as the window keeps them, for kept() to read.
  void emit_run_state(std::string_view event, std::string_view id, std::string payload_json, bool live) override;
  void emit_run_detail(std::string_view status_event, std::string_view event, std::string_view id,
                       std::string members_json) override;
  void emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) override;
  void emit_state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change) override;
  bool has_output_room() const override { return !page_full; }
  std::expected<void, std::string> open(std::string_view target) override;

  std::filesystem::path data_dir() const { return home_ / kIdentifier; }
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> opened() const;
  // What a page loaded now would be handed of `event` (see PageRecord::replay).
  std::vector<Json> kept(std::string_view event) const;
  // The "line" of every log event of `event` for `id`, in order.
  std::vector<std::string> lines(std::string_view event, std::string_view id) const;

  // Waits (bounded) until `done` holds for the recorded events; false on time-out.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  std::string open_failure;  // when set, open() fails with it
  bool no_data_home = false;  // when set, data_home() fails
  std::atomic<bool> page_full = false;  // when set, the page takes no more output

 private:
  std::filesystem::path home_;
  bool owns_home_ = true;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> opened_;
  PageRecord record_;
};

}  // namespace korvanta::testing
