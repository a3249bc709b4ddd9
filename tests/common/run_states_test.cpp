/*
 * Checks RunStates, which keeps the newest recorded state text for each event name and run id. It
 * merges added detail fields into that text and forgets the run once a record marks it no longer
 * live.
 */
#include "common/run_states.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(RunStates, KeepEachLiveRunsNewestStateWithItsDetailsUntilTheRunEnds) {
  RunStates states;
  states.record("server-status", "a", R"({"id":"a","status":"starting","message":null})", true);
  states.record("server-status", "a", R"({"id":"a","status":"running","message":null})", true);
  // Details join as extra top-level fields after the recorded ones, and they outlast the next
  // record of the same run.
  states.add_details("server-status", "a", R"({"publicAddress":{"kind":"tunnel","address":"relay:4000"}})");
  states.record("server-status", "a", R"({"id":"a","status":"stopping","message":null})", true);
  states.record("game-status", "a", R"({"id":"a","status":"running","message":null,"progress":null})", true);
  EXPECT_EQ(states.of("server-status"),
            std::vector<std::string>{
                R"({"id":"a","status":"stopping","message":null,"publicAddress":{"kind":"tunnel","address":"relay:4000"}})"})
      << "a newer state replaces the status, and the share stays with the run";

  // A repeated detail key replaces the earlier value, here with null.
  states.add_details("server-status", "a", R"({"publicAddress":null})");
  EXPECT_EQ(states.of("server-status"),
            std::vector<std::string>{R"({"id":"a","status":"stopping","message":null,"publicAddress":null})"});

  // The false last argument ends the run, so both its state and its details are dropped.
  states.record("server-status", "a", R"({"id":"a","status":"stopped","message":null})", false);
  EXPECT_TRUE(states.of("server-status").empty()) << "an ended run is forgotten";
  states.add_details("server-status", "a", R"({"publicAddress":{"kind":"upnp"}})");
  EXPECT_TRUE(states.of("server-status").empty()) << "a late detail brings no ended run back";
  // Recording the same id as live again starts fresh, without the old publicAddress.
  states.record("server-status", "a", R"({"id":"a","status":"preparing","message":null})", true);
  EXPECT_EQ(states.of("server-status"),
            std::vector<std::string>{R"({"id":"a","status":"preparing","message":null})"})
      << "a new run begins with nothing of the old one's";

  EXPECT_EQ(states.of("game-status").size(), 1u) << "each event keeps its own runs";
  EXPECT_TRUE(states.of("game-log").empty());
}

}  // namespace
}  // namespace korvanta
