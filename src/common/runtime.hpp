#pragma once
// The asynchronous runtime: one io_context run by a thread pool, created on first use, plus a
// separate blocking pool for file work. Every task is a coroutine on its own strand so that an
// abort, posted to that strand, never races the task's own code.

#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace korvanta {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

using Strand = asio::strand<asio::io_context::executor_type>;

// The runtime's io_context; the first call starts its threads. Never destroyed.
asio::io_context& runtime();

// The pool for blocking work (hashing, extraction, bulk file operations). Never destroyed.
asio::thread_pool& blocking_pool();

// A handle to a spawned task. Dropping it detaches the task; abort() ends it at its current or next
// suspension point: the awaited operation completes with operation_aborted, the coroutine unwinds
// (destructors run, so owned children die) and no further code of the task runs.
class TaskHandle {
 public:
  TaskHandle() = default;

  void abort() const;
  bool is_finished() const;
  bool is_aborted() const;

 private:
  struct State {
    explicit State(Strand s) : strand(std::move(s)) {}
    Strand strand;
    asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
    std::atomic<bool> aborted{false};
  };
  std::shared_ptr<State> state_;

  friend TaskHandle spawn(Task<void> body);
};

// Starts `body` on the runtime. Exceptions ending the task (including the abort) are swallowed:
// no exception escapes a task.
TaskHandle spawn(Task<void> body);

namespace detail {
template <class F>
Task<std::invoke_result_t<F&>> call_blocking(F work) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    work();
    co_return;
  } else {
    co_return work();
  }
}

// Throws operation_aborted when the calling task was aborted while it was not listening.
inline Task<void> throw_if_aborted() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}
}  // namespace detail

// The text of what a task's work threw: the exception's own message.
std::string thrown_text(const std::exception_ptr& thrown);

// Awaits `work`; when it throws instead of returning, the failure is the thrown text, so the
// caller still answers. An abort still ends the caller, as it would have.
template <class T>
Task<std::expected<T, std::string>> failure_if_thrown(Task<std::expected<T, std::string>> work) {
  std::exception_ptr thrown;
  try {
    auto outcome = co_await std::move(work);
    co_return outcome;
  } catch (...) {
    thrown = std::current_exception();
  }
  co_await detail::throw_if_aborted();
  co_return std::unexpected(thrown_text(thrown));
}

// Runs `work` on the blocking pool and resumes the caller on its own executor with the result.
// An abort that lands meanwhile cannot stop the work; it ends the caller once the work is done.
template <class F>
Task<std::invoke_result_t<F&>> run_blocking(F work) {
  // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
  auto call = detail::call_blocking(std::move(work));
  // No cancellation slot: Boost 1.81's co_spawn forwards a cancellation through a pointer that
  // dangles once the work has finished, which crashed an abort racing the work's end.
  auto unstoppable = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    co_await asio::co_spawn(blocking_pool(), std::move(call), std::move(unstoppable));
    co_await detail::throw_if_aborted();
  } else {
    auto result = co_await asio::co_spawn(blocking_pool(), std::move(call), std::move(unstoppable));
    co_await detail::throw_if_aborted();
    co_return result;
  }
}

}  // namespace korvanta
