/*
 * Checks that a log line becomes compact JSON with the id member before the line, with quotes,
 * backslashes and control bytes escaped and UTF-8 copied as is. It also checks that each emitter
 * sends its event under its own name and id, as seen by a recording app.
 */
#include "common/log_events.hpp"

#include <gtest/gtest.h>

#include "support/recording_app.hpp"

namespace korvanta {
namespace {

TEST(LogLine, IsCompactJsonWithIdFirst) {
  struct Case {
    std::string line;
    std::string json;
  };
  const Case cases[] = {
      {"", R"({"id":"x","line":""})"},
      {"plain", R"({"id":"x","line":"plain"})"},
      {"say \"hi\" \\ there", R"({"id":"x","line":"say \"hi\" \\ there"})"},
      {"tab\there\x01\x1f", R"({"id":"x","line":"tab\there\u0001\u001f"})"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x9C\x93", "{\"id\":\"x\",\"line\":\"gr\xC3\xBC\xC3\x9F \xE2\x9C\x93\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_line_json("x", c.line), c.json);
}

TEST(LogEvents, CarryTheirOwnIdUnderTheirOwnName) {
  testing::RecordingApp app;
  emit_game_log(app, "inst", "a \"quoted\" line");
  emit_server_log(app, "srv", "");
  emit_server_log_str(app, "srv", "borrowed");
  const auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "game-log");
  EXPECT_EQ(events[0].payload["line"], "a \"quoted\" line");
  // lines filters by event name and id, so the empty line still counts and the game-log line under
  // inst never appears here.
  EXPECT_EQ(app.lines("server-log", "srv"), (std::vector<std::string>{"", "borrowed"}));
  EXPECT_TRUE(app.lines("server-log", "inst").empty());
}

}  // namespace
}  // namespace korvanta
