#pragma once
// The application handle one run (a game launch, a hosted server) works through. It passes
// everything on to the window until the run is ended from outside (a kill, a cancelled start):
// the one who ends it closes it before sending the run's last line and status, and from then on
// whatever the run still sends is dropped, so nothing of it can follow them. Output the run had
// not yet forwarded dies with the process it came from.

#include <mutex>
#include <string>
#include <string_view>

#include "common/app.hpp"

namespace korvanta {

class RunApp final : public App {
 public:
  explicit RunApp(App& window) : window_(window) {}

  // The window itself, for senders that may outlive the run.
  App& window() const { return window_; }

  std::expected<std::filesystem::path, std::string> data_home() const override { return window_.data_home(); }

  void emit(std::string_view event, std::string payload_json) override {
    // Held while sending, so close() returns only after an event already on its way is sent.
    std::lock_guard lock(mutex_);
    if (!closed_) window_.emit(event, std::move(payload_json));
  }

  void emit_run_state(std::string_view event, std::string_view id, std::string payload_json, bool live) override {
    std::lock_guard lock(mutex_);
    if (!closed_) window_.emit_run_state(event, id, std::move(payload_json), live);
  }

  void emit_run_detail(std::string_view status_event, std::string_view event, std::string_view id,
                       std::string members_json) override {
    std::lock_guard lock(mutex_);
    if (!closed_) window_.emit_run_detail(status_event, event, id, std::move(members_json));
  }

  void emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) override {
    std::lock_guard lock(mutex_);
    if (!closed_) window_.emit_console_line(console, id, line);
  }

  void emit_state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change) override {
    window_.emit_state(event, change);
  }

  // A closed run drops what it is sent, so its readers need not wait for the page.
  bool has_output_room() const override {
    std::lock_guard lock(mutex_);
    return closed_ || window_.has_output_room();
  }

  std::expected<void, std::string> open(std::string_view target) override { return window_.open(target); }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  App& window_;
  mutable std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace korvanta
