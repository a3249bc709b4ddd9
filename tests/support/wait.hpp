#pragma once
// Waits, bounded, for something another thread does.

#include <chrono>
#include <functional>
#include <thread>

namespace korvanta::testing {

// Whether `done` came true within `limit`, checked every 10 ms.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < limit; waited += 10ms) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

}  // namespace korvanta::testing
