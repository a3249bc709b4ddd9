#include "common/runtime.hpp"

#include <algorithm>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

namespace korvanta {

namespace {

unsigned pool_size() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

asio::io_context& runtime() {
  // Leaked on purpose: runtime threads may still run while the process exits.
  static asio::io_context* const context = [] {
    auto* ctx = new asio::io_context(static_cast<int>(pool_size()));
    auto* guard = new asio::executor_work_guard<asio::io_context::executor_type>(ctx->get_executor());
    (void)guard;
    for (unsigned i = 0; i < pool_size(); ++i) {
      std::thread([ctx] {
        for (;;) {
          try {
            ctx->run();
            return;
          } catch (...) {
            // A handler threw outside any task: keep the runtime alive.
          }
        }
      }).detach();
    }
    return ctx;
  }();
  return *context;
}

asio::thread_pool& blocking_pool() {
  static asio::thread_pool* const pool = new asio::thread_pool(std::max(4u, pool_size()));
  return *pool;
}

void TaskHandle::abort() const {
  if (!state_) return;
  state_->aborted = true;
  asio::post(state_->strand, [state = state_] {
    if (!state->finished) state->signal.emit(asio::cancellation_type::all);
  });
}

bool TaskHandle::is_finished() const { return !state_ || state_->finished; }

bool TaskHandle::is_aborted() const { return state_ && state_->aborted; }

std::string thrown_text(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unexpected error.";
  }
}

TaskHandle spawn(Task<void> body) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>(asio::make_strand(runtime()));
  auto state = handle.state_;
  asio::co_spawn(state->strand, std::move(body),
                 asio::bind_cancellation_slot(state->signal.slot(),
                                              [state](std::exception_ptr) { state->finished = true; }));
  return handle;
}

}  // namespace korvanta
