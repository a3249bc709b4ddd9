/*
 * Tracks which sign-in holds the turn with one stop_source: open and open_sign_out swap in a fresh
 * source under the mutex and stop the old one after unlocking, and end_current stops the holder in
 * place.
 */
#include "auth/auth_state.hpp"

namespace korvanta {

namespace {

// Already stopped, so a poll handed it while sign-outs hold the turn stores nothing.
std::stop_token ended_token() {
  std::stop_source ended;
  ended.request_stop();
  return ended.get_token();
}

}  // namespace

std::stop_source SignIns::open() {
  std::stop_source opened;
  std::stop_source ended;
  {
    std::lock_guard lock(mutex_);
    ended = std::exchange(current_, opened);
    signing_out_ = false;
  }
  // Outside the lock: a stop wakes whatever waits on the old turn.
  ended.request_stop();
  return opened;
}

std::stop_source SignIns::open_sign_out() {
  std::stop_source turn;
  std::stop_source ended;
  {
    std::lock_guard lock(mutex_);
    // A later sign-out joins the live turn of an earlier one instead of stopping it.
    if (signing_out_ && !current_.stop_requested()) return current_;
    ended = std::exchange(current_, turn);
    signing_out_ = true;
  }
  ended.request_stop();
  return turn;
}

std::stop_token SignIns::current() const {
  std::lock_guard lock(mutex_);
  if (signing_out_) return ended_token();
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
