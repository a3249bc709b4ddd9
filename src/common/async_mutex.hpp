#pragma once
// A fair asynchronous mutex: one holder at a time, waiters served in arrival order. A waiting task
// that is aborted leaves the queue without ever holding the lock.

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "common/runtime.hpp"

namespace korvanta {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<Guard> lock();

  // How many tasks are queued for the lock.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter;
  void unlock();

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

template <class T>
class Locked {
 public:
  Locked() = default;  // empty; co_spawn needs default-constructible results
  Locked(AsyncMutex::Guard guard, T& value) : guard_(std::move(guard)), value_(&value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  void release() { guard_.release(); }

 private:
  AsyncMutex::Guard guard_;
  T* value_ = nullptr;
};

// A value reachable only through its fair asynchronous lock.
template <class T>
class AsyncLocked {
 public:
  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}

  std::size_t waiting() const { return mutex_.waiting(); }

  Task<Locked<T>> lock() {
    auto guard = co_await mutex_.lock();
    co_return Locked<T>(std::move(guard), value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace korvanta
