/*
 * Works as a sliding window: stamps at least `window` old are dropped before the remaining count
 * is checked.
 */
#include "shell/restart_budget.hpp"

namespace korvanta::shell {

bool RestartBudget::take(Clock::time_point now) {
  while (!taken_.empty() && now - taken_.front() >= window_) taken_.pop_front();
  if (taken_.size() >= restarts_) return false;
  taken_.push_back(now);
  return true;
}

}  // namespace korvanta::shell
