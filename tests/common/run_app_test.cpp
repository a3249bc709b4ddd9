/*
 * Checks that a RunApp over a recording window passes events on until closed, then drops each
 * later emit, while still reporting the window's data home.
 */
#include "common/run_app.hpp"

#include <gtest/gtest.h>

#include "support/recording_app.hpp"

namespace korvanta {
namespace {

TEST(RunApp, OnceClosedItDropsEverythingTheRunSends) {
  testing::RecordingApp window;
  RunApp run(window);
  run.emit("server-log", R"({"id":"srv","line":"Done (1.0s)!"})");
  run.emit("server-status", R"({"status":"running"})");
  // Closing splits the four emits: only the two sent before it reach the window.
  run.close();
  run.emit("server-status", R"({"status":"running"})");
  run.emit("server-log", R"({"id":"srv","line":"last words"})");
  const auto events = window.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "server-log");
  EXPECT_EQ(events[1].name, "server-status");
  EXPECT_EQ(run.data_home(), window.data_home());
}

}  // namespace
}  // namespace korvanta
