// The application handle of the host benchmarks: a data folder of their own and no opener; each
// benchmark derives from it to count what the host emits. And the memory figures they report.
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app.hpp"
#include "common/page_record.hpp"

namespace korvanta::bench {

class BenchApp : public App {
 public:
  explicit BenchApp(std::filesystem::path home) : home_(std::move(home)) {}

  std::expected<std::filesystem::path, std::string> data_home() const override { return home_; }
  std::expected<void, std::string> open(std::string_view) override { return {}; }

  // What the window keeps for a page loaded afresh is kept here too, so the figures count it.
  void emit_run_state(std::string_view event, std::string_view id, std::string payload_json, bool live) override {
    {
      std::lock_guard lock(record_mutex_);
      record_.run_state(event, id, payload_json, live);
    }
    emit(event, std::move(payload_json));
  }

  void emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) override {
    {
      std::lock_guard lock(record_mutex_);
      record_.console_line(console, id, line);
    }
    App::emit_console_line(console, id, line);
  }

 private:
  std::filesystem::path home_;
  std::mutex record_mutex_;
  PageRecord record_;
};

// A figure of this process's /proc status ("VmRSS", "VmHWM", "RssAnon"), in KiB; -1 when absent.
inline long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The middle of the figures of several rounds: on a shared machine, steadier than their mean.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace korvanta::bench
