/*
 * Queues router requests per port. Each TurnPlace is an ended flag plus the callbacks waiting for
 * it. PortTurns hands out places per port, each linked to the place taken just before it on that
 * port. Dropping a PortTurn ends its place only once the place before it has ended, so ends happen
 * in the order the places were taken. wait and wait_until_ended wait on that end, with a timer as
 * the limit.
 */
#include "servers/port_turns.hpp"

#include <functional>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace korvanta {

// ended only ever goes from false to true. Each callback in on_end runs exactly once: when_ended
// either queues it before the end or runs it itself afterwards.
struct TurnPlace {
  std::mutex mutex;
  bool ended = false;
  std::vector<std::function<void()>> on_end;
};

namespace {

// Runs `then` once `place` has ended: at once when it has.
void when_ended(TurnPlace& place, std::function<void()> then) {
  {
    // The check and the queuing share one lock, so a callback cannot slip in after end_turn has
    // swapped the list out and then be lost.
    std::lock_guard lock(place.mutex);
    if (!place.ended) {
      place.on_end.push_back(std::move(then));
      return;
    }
  }
  then();
}

void end_turn(TurnPlace& place) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(place.mutex);
    place.ended = true;
    // The callbacks run after the lock is released, because a callback may end another place (a
    // dropped PortTurn's deferred end) and take that place's mutex.
    waiting.swap(place.on_end);
  }
  for (auto& then : waiting) then();
}

bool has_ended(TurnPlace& place) {
  std::lock_guard lock(place.mutex);
  return place.ended;
}

}  // namespace

PortTurn::PortTurn(std::shared_ptr<TurnPlace> place, std::shared_ptr<TurnPlace> before, std::uint64_t number)
    : place_(std::move(place)), before_(std::move(before)), number_(number) {}

PortTurn::~PortTurn() {
  if (!place_) return;  // moved from
  // The lambda takes ownership of the place, which keeps it alive. Because of this, the line's
  // weak pointer still finds it, and later turns still queue behind it until it has actually
  // ended.
  if (before_)
    when_ended(*before_, [place = std::move(place_)] { end_turn(*place); });
  else
    end_turn(*place_);
}

Task<void> PortTurn::wait() const {
  // With no place before it, this returns at once; duration::max() serves as no limit.
  if (before_) (void)co_await wait_until_ended(before_, std::chrono::steady_clock::duration::max());
}

// Either the timer runs out at limit, or the end callback cancels it early. The cancel error is
// discarded by as_tuple, and the result is read again from the flag, so it is true only if the
// place has really ended.
Task<bool> wait_until_ended(std::shared_ptr<TurnPlace> place, std::chrono::steady_clock::duration limit) {
  if (has_ended(*place)) co_return true;
  const auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, limit);
  // Posted to this task's own strand, so the cancel cannot run before the wait below has begun.
  when_ended(*place, [timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
  co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  co_await detail::throw_if_aborted();
  co_return has_ended(*place);
}

PortTurn PortTurns::line_up(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // The first request for a port creates its line, with taken at 0 and no last place.
  return take_place(lines_[port]);
}

// Example: turn 3 is taken, then line_up hands out 4; a call with number 3 now gets nothing.
// Without a newer turn, it gets turn 4, queued behind 3.
std::optional<PortTurn> PortTurns::line_up_if_latest(std::uint16_t port, std::uint64_t number) {
  std::lock_guard lock(mutex_);
  Line& line = lines_[port];
  if (line.taken != number) return std::nullopt;
  return take_place(line);
}

PortTurn PortTurns::take_place(Line& line) {
  auto place = std::make_shared<TurnPlace>();
  // A place nobody holds any more has ended, and so has everything before it.
  auto before = line.last.lock();
  // The line keeps only a weak pointer, so it never keeps a place alive; the PortTurns hold them.
  line.last = place;
  // Numbers increase by one per port starting at 1, so comparing with taken shows whether a turn
  // is still the latest.
  return PortTurn(std::move(place), std::move(before), ++line.taken);
}

}  // namespace korvanta
