// The application handle of the host benchmarks: a data folder of their own and no opener; each
// benchmark derives from it to count what the host emits.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/app.hpp"

namespace korvanta::bench {

class BenchApp : public App {
 public:
  explicit BenchApp(std::filesystem::path home) : home_(std::move(home)) {}

  std::expected<std::filesystem::path, std::string> data_home() const override { return home_; }
  std::expected<void, std::string> open(std::string_view) override { return {}; }

 private:
  std::filesystem::path home_;
};

}  // namespace korvanta::bench
