#include "common/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

namespace korvanta {

namespace {

unsigned pool_size() { return std::max(2u, std::thread::hardware_concurrency()); }

// Runs `context` on a new detached thread named `name` (seen in top and /proc) for the rest of the process.
void run_forever(asio::io_context& context, const std::string& name) {
  std::thread([&context, name] {
    ::pthread_setname_np(::pthread_self(), name.c_str());
    for (;;) {
      try {
        context.run();
        return;
      } catch (...) {
        // A handler threw outside any task: keep the loop alive.
      }
    }
  }).detach();
}

// An io_context that never runs out of work. Leaked on purpose: its threads may still run while
// the process exits.
asio::io_context* new_endless_context(int concurrency_hint) {
  auto* context = new asio::io_context(concurrency_hint);
  (void)new asio::executor_work_guard<asio::io_context::executor_type>(context->get_executor());
  return context;
}

struct IoThreads {
  std::vector<asio::io_context*> loops;
  std::atomic<unsigned> next{0};
};

IoThreads& io_threads() {
  static IoThreads* const threads = [] {
    auto* made = new IoThreads;
    for (unsigned i = 0; i < pool_size(); ++i) {
      // Told it has one thread, the loop keeps what it queues for itself off the shared queue.
      made->loops.push_back(new_endless_context(1));
      run_forever(*made->loops.back(), "io " + std::to_string(i));
    }
    return made;
  }();
  return *threads;
}

}  // namespace

asio::io_context& runtime() {
  static asio::io_context* const context = [] {
    auto* made = new_endless_context(static_cast<int>(pool_size()));
    for (unsigned i = 0; i < pool_size(); ++i) run_forever(*made, "runtime " + std::to_string(i));
    return made;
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
  asio::post(state_->executor, [state = state_] {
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

TaskHandle spawn_on(asio::any_io_executor executor, Task<void> body) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>(std::move(executor));
  auto state = handle.state_;
  asio::co_spawn(state->executor, std::move(body),
                 asio::bind_cancellation_slot(state->signal.slot(),
                                              [state](std::exception_ptr) { state->finished = true; }));
  return handle;
}

TaskHandle spawn(Task<void> body) { return spawn_on(asio::make_strand(runtime()), std::move(body)); }

TaskHandle spawn_on_io_thread(Task<void> body) {
  auto& threads = io_threads();
  auto& loop = *threads.loops[threads.next++ % threads.loops.size()];
  return spawn_on(loop.get_executor(), std::move(body));
}

}  // namespace korvanta
