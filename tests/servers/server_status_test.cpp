/*
 * Checks the status payload text, the single event that emitting a status sends, the exact list of
 * proxy types, and the log sink that forwards output lines under a server id.
 */
#include "servers/server_status.hpp"

#include <gtest/gtest.h>

#include "support/recording_app.hpp"

namespace korvanta {
namespace {

// The message is JSON null when absent. Quotes, newlines and backslashes are escaped, and no
// spaces are added.
TEST(ServerStatus, IsCompactJsonWithNullOrEscapedMessage) {
  EXPECT_EQ(server_status_json("srv", "running", std::nullopt), R"({"id":"srv","status":"running","message":null})");
  EXPECT_EQ(server_status_json("srv", "error", std::string("bad \"file\"\nC:\\x")),
            R"({"id":"srv","status":"error","message":"bad \"file\"\nC:\\x"})");

  // The recording app keeps every emitted event so the test can count them and read their
  // payloads.
  testing::RecordingApp app;
  emit_server_status(app, "srv", "stopped");
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "server-status");
  EXPECT_TRUE(events[0].payload["message"].is_null());
}

// Matching is exact and case-sensitive, so different case or a trailing space fails.
TEST(ServerStatus, OnlyTheTwoProxiesAreProxies) {
  for (const char* proxy : {"bungeecord", "korvanta"}) EXPECT_TRUE(is_proxy_type(proxy)) << proxy;
  for (const char* other : {"", "Bungeecord", "KORVANTA", "paper", "vanilla", "bungeecord "})
    EXPECT_FALSE(is_proxy_type(other)) << other;
}

TEST(ServerStatus, LogSinkSendsLinesUnchangedToItsServer) {
  testing::RecordingApp app;
  auto sink = server_log_sink(app, "srv");
  // Spacing inside the line and an empty line both reach the app unchanged.
  sink("[Korvanta]   20% of 100.0 MB");
  sink("");
  EXPECT_EQ(app.lines("server-log", "srv"), (std::vector<std::string>{"[Korvanta]   20% of 100.0 MB", ""}));
}

}  // namespace
}  // namespace korvanta
