#pragma once
// Turns for the router requests of one external port, taken in the order they were asked for.
// A removal the router is slow to answer must not reach it after the next run's mapping of the
// same port and delete that: so a request waits until every request asked for earlier on its port
// has ended. Each holder bounds its own requests, so every wait is bounded as well.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/runtime.hpp"

namespace korvanta {

struct TurnPlace;

// A place in the line of one port. Dropping it ends the turn; a place dropped before its turn came
// still ends only after the place before it, so nobody behind it overtakes those in front.
class PortTurn {
 public:
  PortTurn(std::shared_ptr<TurnPlace> place, std::shared_ptr<TurnPlace> before, std::uint64_t number);
  PortTurn(PortTurn&&) noexcept = default;
  PortTurn& operator=(PortTurn&&) = delete;
  PortTurn(const PortTurn&) = delete;
  ~PortTurn();

  // Waits until every turn taken earlier for the port has ended.
  Task<void> wait() const;
  // What a caller that handed this turn on can wait for (see wait_until_ended).
  std::shared_ptr<TurnPlace> place() const { return place_; }
  // Counts the turns of its port: the first is 1.
  std::uint64_t number() const { return number_; }

 private:
  std::shared_ptr<TurnPlace> place_;
  std::shared_ptr<TurnPlace> before_;
  std::uint64_t number_;
};

// Waits at most `limit` for the turn at `place` to end; true when it did.
Task<bool> wait_until_ended(std::shared_ptr<TurnPlace> place, std::chrono::steady_clock::duration limit);

class PortTurns {
 public:
  // Takes the next place in the port's line now, in the caller's order.
  PortTurn line_up(std::uint16_t port);
  // A place for what follows up turn `number` late; none when a newer turn was taken for the port
  // since, whose request now decides what the router keeps.
  std::optional<PortTurn> line_up_if_latest(std::uint16_t port, std::uint64_t number);

 private:
  struct Line {
    std::weak_ptr<TurnPlace> last;
    std::uint64_t taken = 0;
  };
  PortTurn take_place(Line& line);

  std::mutex mutex_;
  std::unordered_map<std::uint16_t, Line> lines_;
};

}  // namespace korvanta
