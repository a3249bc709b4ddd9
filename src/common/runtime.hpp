#pragma once
// The asynchronous runtime: one io_context run by a thread pool, created on first use, event
// loops of one thread each for work that streams, and a separate blocking pool for file work.
// Every task is a coroutine on its own strand so that an abort, posted to that strand, never races
// the task's own code. (On a loop of one thread, the loop itself is that strand.)

#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace korvanta {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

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
    explicit State(asio::any_io_executor e) : executor(std::move(e)) {}
    asio::any_io_executor executor;  // runs the task's code one handler at a time
    asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
    std::atomic<bool> aborted{false};
  };
  std::shared_ptr<State> state_;

  friend TaskHandle spawn_on(asio::any_io_executor executor, Task<void> body);
};

// Starts `body` on the runtime. Exceptions ending the task (including the abort) are swallowed:
// no exception escapes a task.
TaskHandle spawn(Task<void> body);

// Starts `body` on one of the one-thread event loops. A task there, with the sockets and pipes it
// opens on its own executor, runs on that one thread: a read or write completing never wakes
// another thread, which costs more than copying a small chunk. Meant for tasks that stream
// (forwarding, console readers, downloads); such a task must not block.
TaskHandle spawn_on_io_thread(Task<void> body);

// The text of what a task's work threw: the exception's own message.
std::string thrown_text(const std::exception_ptr& thrown);

namespace detail {
template <class R>
inline constexpr bool is_text_result = false;
template <class T>
inline constexpr bool is_text_result<std::expected<T, std::string>> = true;

// Calls blocking `work` on the thread it runs on, which never ends by its exception: work that
// answers a result with a text answers what it threw as that text; any other work's exception is
// handed back, to be thrown again in its caller.
template <class R, class Call>
std::variant<R, std::exception_ptr> call_catching(Call& call) {
  try {
    return std::variant<R, std::exception_ptr>(std::in_place_index<0>, call());
  } catch (...) {
    if constexpr (is_text_result<R>)
      return std::variant<R, std::exception_ptr>(std::in_place_index<0>, std::unexpected(thrown_text(std::current_exception())));
    else
      return std::current_exception();
  }
}

template <class F>
Task<std::invoke_result_t<F&>> call_blocking(F work) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    work();
    co_return;
  } else {
    auto outcome = call_catching<R>(work);
    if (auto* thrown = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*thrown);
    co_return std::move(std::get<0>(outcome));
  }
}

// Throws operation_aborted when the calling task was aborted while it was not listening.
inline Task<void> throw_if_aborted() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}
}  // namespace detail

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
// What the work throws is its caller's failure (call_catching), never its thread's end.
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

namespace detail {
// What calling `work` gives: it may take the stop token that tells it its waiter gave up.
template <class F>
using WorkCall = typename std::conditional_t<std::is_invocable_v<F&, std::stop_token>,
                                            std::invoke_result<F&, std::stop_token>, std::invoke_result<F&>>::type;

template <class F, class R>
std::variant<R, std::exception_ptr> call_for_result(F& work, std::stop_token given_up) {
  const auto call = [&]() -> R {
    const auto once = [&] {
      if constexpr (std::is_invocable_v<F&, std::stop_token>) return work(std::move(given_up));
      else return work();
    };
    if constexpr (std::is_void_v<WorkCall<F>>) {
      once();
      return std::monostate{};
    } else {
      return once();
    }
  };
  return call_catching<R>(call);
}

struct DropLateResult {
  template <class T>
  void operator()(T&&) const {}
};
}  // namespace detail

// What work of type F gives back; std::monostate for work without a result.
template <class F>
using WorkResult = std::conditional_t<std::is_void_v<detail::WorkCall<F>>, std::monostate, detail::WorkCall<F>>;

// Runs blocking `work` on a thread of its own and waits for it at most `limit`: nullopt when the
// limit passed first. For calls into code with no overall limit of its own (a router, the system's
// name lookup): the caller carries on, and the work finishes in the background, where its late
// result goes to `on_late` (dropped by default). Neither side holds anything the other waits for.
// A request on `stop` ends the wait as the limit does. Work that takes a std::stop_token is told
// when its caller gives up (the limit, `stop`, or the task's abort), so it can end a wait of its
// own and change nothing after: the caller may already have let go of what the work touches. Told
// of a stop, the work may still answer before the wait has ended; then that answer is the result.
// What the work throws reaches its caller as call_catching says; a late one is dropped.
template <class F, class Late = detail::DropLateResult>
Task<std::optional<WorkResult<F>>> run_blocking_within(std::chrono::steady_clock::duration limit, F work,
                                                       Late on_late = {}, std::stop_token stop = {}) {
  using R = WorkResult<F>;
  // An abort that already landed ends the caller here, before the work starts: from here to the
  // wait below nothing suspends, so the wait is what ends at an abort, and the work is told.
  co_await detail::throw_if_aborted();
  struct Meeting {
    explicit Meeting(asio::any_io_executor executor) : timer(std::move(executor)) {}
    std::mutex mutex;
    std::optional<std::variant<R, std::exception_ptr>> result;
    bool given_up = false;
    std::stop_source giving_up;
    asio::steady_timer timer;  // touched on the waiter's executor only
  };
  const auto executor = co_await asio::this_coro::executor;
  auto meeting = std::make_shared<Meeting>(executor);
  meeting->timer.expires_after(limit);
  try {
    std::thread([meeting, executor, work = std::move(work), on_late = std::move(on_late)]() mutable {
      auto result = detail::call_for_result<F, R>(work, meeting->giving_up.get_token());
      std::unique_lock lock(meeting->mutex);
      if (meeting->given_up) {
        lock.unlock();
        // Nobody is left to hear how a late result's own handling failed.
        if (auto* late = std::get_if<0>(&result)) try {
            on_late(std::move(*late));
          } catch (...) {
          }
        return;
      }
      meeting->result = std::move(result);
      asio::post(executor, [meeting] { meeting->timer.cancel(); });
    }).detach();
  } catch (const std::system_error&) {
    co_return std::nullopt;  // no thread to be had: as good as no answer
  }
  std::stop_callback on_stop(std::move(stop), [meeting, executor] {
    meeting->giving_up.request_stop();
    asio::post(executor, [meeting] { meeting->timer.cancel(); });
  });
  // Ends at the limit, when the work is done, at a stop, or when the task is aborted.
  co_await meeting->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  std::optional<std::variant<R, std::exception_ptr>> outcome;
  {
    std::lock_guard lock(meeting->mutex);
    outcome = std::exchange(meeting->result, std::nullopt);
    meeting->given_up = !outcome;
  }
  if (!outcome) meeting->giving_up.request_stop();
  co_await detail::throw_if_aborted();
  if (!outcome) co_return std::nullopt;
  if (auto* thrown = std::get_if<std::exception_ptr>(&*outcome)) std::rethrow_exception(*thrown);
  co_return std::optional<R>(std::move(std::get<0>(*outcome)));
}

}  // namespace korvanta
