#include "common/async_mutex.hpp"

#include <algorithm>

#include <functional>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

namespace korvanta {

using boost::system::error_code;

struct AsyncMutex::Waiter {
  std::function<void(error_code)> resume;
};

namespace {

// Wraps a completion handler so that it resumes on its own executor (its task's strand), never
// inline inside whoever released the lock.
template <class Handler>
std::function<void(error_code)> resumer(Handler handler) {
  auto shared = std::make_shared<Handler>(std::move(handler));
  return [shared](error_code ec) {
    auto executor = asio::get_associated_executor(*shared, runtime().get_executor());
    asio::post(executor, [shared, ec] { std::move (*shared)(ec); });
  };
}

}  // namespace

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(error_code)>(
      [this](auto handler) {
        std::unique_lock lock(mutex_);
        if (!locked_) {
          locked_ = true;
          lock.unlock();
          resumer(std::move(handler))({});
          return;
        }
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<Waiter>(Waiter{resumer(std::move(handler))});
        if (slot.is_connected()) {
          slot.assign([this, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
            auto waiting = weak.lock();
            if (!waiting) return;
            std::unique_lock lock(mutex_);
            auto it = std::find(waiters_.begin(), waiters_.end(), waiting);
            if (it == waiters_.end()) return;  // already handed the lock
            waiters_.erase(it);
            lock.unlock();
            waiting->resume(asio::error::operation_aborted);
          });
        }
        waiters_.push_back(std::move(waiter));
      },
      asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  std::unique_lock lock(mutex_);
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  lock.unlock();
  // Ownership passes straight to the next waiter, so no late arrival can overtake it.
  next->resume({});
}

}  // namespace korvanta
