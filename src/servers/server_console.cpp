#include "servers/server_console.hpp"

#include <cerrno>
#include <system_error>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace korvanta {

Task<Result<Delivery>> ServerConsole::send(std::string line) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit(co_await asio::this_coro::executor, kConsoleWriteLimit);
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  auto write = queue_and_write(std::move(line));
  auto outcome = co_await (std::move(write) || limit.async_wait(asio::use_awaitable));
  if (outcome.index() == 1) co_return std::unexpected(std::string(kConsoleStuckText));
  co_return std::get<0>(std::move(outcome));
}

Task<Result<Delivery>> ServerConsole::queue_and_write(std::string line) {
  // Giving up while waiting for the turn leaves nothing behind: the line was never queued.
  auto turn = co_await turn_.lock();
  pending_ += line;
  while (!pending_.empty()) {
    // Each write is accounted for before the next wait, so giving up there keeps `pending_` exact.
    // Named before the co_await, as above.
    auto write = pipe_->write_some(pending_);
    auto written = co_await std::move(write);
    if (!written) {
      pending_.clear();  // the pipe is broken: nothing queued can reach the server any more
      co_return std::unexpected(written.error());
    }
    if (*written == 0) {
      pending_.clear();  // nothing reads the console any more: queued lines go nowhere
      if (co_await exits_soon()) co_return Delivery::server_gone;
      // The process closed its input and runs on: the answer is what the write met.
      co_return std::unexpected(std::system_category().message(EPIPE));
    }
    pending_.erase(0, *written);
  }
  co_return Delivery::taken;
}

Task<bool> ServerConsole::exits_soon() const {
  constexpr auto kPoll = std::chrono::milliseconds(20);
  asio::steady_timer poll(co_await asio::this_coro::executor);
  for (auto waited = std::chrono::milliseconds(0); !exited_; waited += kPoll) {
    if (waited >= kExitWaitLimit) co_return false;
    poll.expires_after(kPoll);
    co_await poll.async_wait(asio::use_awaitable);
  }
  co_return true;
}

}  // namespace korvanta
