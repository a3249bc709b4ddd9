#pragma once
// The application handle one run (a game launch, a hosted server) works through. It passes
// everything on to the window until the run is ended from outside (a kill, a cancelled start):
// the one who ends it closes it before sending the run's last status, and from then on the
// run's own statuses are dropped, so none of them can follow that last one. Console lines still
// pass: what a process printed before it was killed belongs in its console.

#include <mutex>
#include <string>
#include <string_view>

#include "common/app.hpp"

namespace korvanta {

class RunApp final : public App {
 public:
  // `status_event`: the event that carries the run's status ("game-status", "server-status").
  RunApp(App& window, std::string_view status_event) : window_(window), status_event_(status_event) {}

  // The window itself, for senders that may outlive the run.
  App& window() const { return window_; }

  std::expected<std::filesystem::path, std::string> data_home() const override { return window_.data_home(); }

  void emit(std::string_view event, std::string payload_json) override {
    if (event != status_event_) return window_.emit(event, std::move(payload_json));
    // Held while sending, so close() returns only after a status already on its way is sent.
    std::lock_guard lock(mutex_);
    if (!closed_) window_.emit(event, std::move(payload_json));
  }

  std::expected<void, std::string> open(std::string_view target) override { return window_.open(target); }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  App& window_;
  const std::string status_event_;
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace korvanta
