#include "servers/port_turns.hpp"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "support/run_task.hpp"

namespace korvanta {
namespace {

using namespace std::chrono_literals;

// A turn dropped before it came (its holder gave up) must not let the turns behind it overtake the
// one still running in front; another port's line is its own.
TEST(PortTurns, AGivenUpTurnLetsNobodyOvertakeAndOtherPortsDoNotWait) {
  PortTurns turns;
  std::optional<PortTurn> running(turns.line_up(25565));
  std::optional<PortTurn> given_up(turns.line_up(25565));
  const PortTurn behind = turns.line_up(25565);  // waits for what given_up's place waits for
  const PortTurn other_port = turns.line_up(25566);
  testing::run_task(other_port.wait(), 5s);

  const auto given_up_place = given_up->place();
  given_up.reset();
  EXPECT_FALSE(testing::run_task(wait_until_ended(given_up_place, 200ms)));
  running.reset();
  EXPECT_TRUE(testing::run_task(wait_until_ended(given_up_place, 5s)));
  testing::run_task(behind.wait(), 5s);
}

}  // namespace
}  // namespace korvanta
