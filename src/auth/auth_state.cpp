#include "auth/auth_state.hpp"

namespace korvanta {

std::stop_source SignIns::open() {
  std::stop_source opened;
  std::stop_source ended;
  {
    std::lock_guard lock(mutex_);
    ended = std::exchange(current_, opened);
  }
  // Outside the lock: a stop wakes whatever waits on the old sign-in.
  ended.request_stop();
  return opened;
}

std::stop_token SignIns::current() const {
  std::lock_guard lock(mutex_);
  return current_.get_token();
}

void SignIns::end_current() {
  std::stop_source ended;
  {
    std::lock_guard lock(mutex_);
    ended = current_;
  }
  ended.request_stop();
}

}  // namespace korvanta
