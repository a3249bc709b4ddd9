#include "shell/restart_budget.hpp"

#include <gtest/gtest.h>

namespace korvanta::shell {
namespace {

using namespace std::chrono_literals;

TEST(RestartBudget, RefusesOnceTheRestartsOfOneWindowAreTakenAndAllowsAgainAsTheyAge) {
  RestartBudget budget(3, 60s);
  const RestartBudget::Clock::time_point start{};
  EXPECT_TRUE(budget.take(start));
  EXPECT_TRUE(budget.take(start + 1s));
  EXPECT_TRUE(budget.take(start + 2s));
  EXPECT_FALSE(budget.take(start + 3s));
  EXPECT_FALSE(budget.take(start + 59s));
  // The first restart has aged out of the window; the refused ones were never counted.
  EXPECT_TRUE(budget.take(start + 60s));
  EXPECT_FALSE(budget.take(start + 60s));
}

TEST(RestartBudget, ARestartNowAndThenIsAlwaysAllowed) {
  RestartBudget budget(3, 60s);
  const RestartBudget::Clock::time_point start{};
  for (int hour = 0; hour < 10; ++hour) EXPECT_TRUE(budget.take(start + std::chrono::hours(hour)));
}

}  // namespace
}  // namespace korvanta::shell
