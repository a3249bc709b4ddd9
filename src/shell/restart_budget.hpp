#pragma once
// How often the window loads its page again after the page's web process died. A process that
// dies at every load would otherwise be started again and again for as long as the window is open.

#include <chrono>
#include <cstddef>
#include <deque>

namespace korvanta::shell {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RestartBudget(std::size_t restarts, Clock::duration window) : restarts_(restarts), window_(window) {}

  // Whether one more restart may happen at `now`: fewer than `restarts` were taken within the
  // `window` before it. A restart allowed is counted.
  bool take(Clock::time_point now);

 private:
  std::size_t restarts_;
  Clock::duration window_;
  std::deque<Clock::time_point> taken_;
};

}  // namespace korvanta::shell
