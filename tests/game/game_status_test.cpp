/*
 * Checks how game statuses become JSON text and events. Progress floats print as their shortest
 * float32 text, with ".0" on whole numbers and null for infinity or NaN, and the status object
 * keeps the key order id, status, message, progress. Sinks either drop lines or send them as
 * "game-log" events, and the emit helpers send "game-status" events to a RecordingApp. The last
 * test reads what the app keeps for a freshly loaded page: one newest state per game id, ordered
 * by when each was last sent.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "game/game_status.hpp"
#include "support/recording_app.hpp"

namespace korvanta {
namespace {

// 25/30 rounds to a float whose shortest round-tripping text is 0.8333333, not the double's longer
// digits, and 1/4000 prints as 0.00025 rather than in exponent form.
TEST(GameStatus, ProgressIsTheShortestFloat32TextWithAWholeNumberMark) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {25.0f / 30.0f, "0.8333333"}, {0.5f, "0.5"}, {1.0f, "1.0"}, {0.0f, "0.0"},
      {1.0f / 4000.0f, "0.00025"},  {0.1f, "0.1"},
      {std::numeric_limits<float>::infinity(), "null"}, {std::nanf(""), "null"},
  };
  // The streamed value names the failing case.
  for (const auto& c : cases) EXPECT_EQ(float32_json(c.value), c.text) << c.value;
}

TEST(GameStatus, JsonHasTheFourKeysInOrderAndEscapesTheMessage) {
  EXPECT_EQ(game_status_json({"a", "preparing", "say \"hi\" \\ there", 25.0f / 30.0f}),
            R"({"id":"a","status":"preparing","message":"say \"hi\" \\ there","progress":0.8333333})");
  // An absent message and progress print as null instead of being left out, so both shapes carry
  // the same four keys.
  EXPECT_EQ(game_status_json({"a", "running", std::nullopt, std::nullopt}),
            R"({"id":"a","status":"running","message":null,"progress":null})");
}

TEST(GameStatus, SinksForwardOrDropLines) {
  testing::RecordingApp app;
  // This sink gets no app, so its line cannot reach the recording, which the single event below
  // confirms.
  ignore_progress()("dropped");
  game_log_sink(app, "inst")("kept");
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "game-log");
  EXPECT_EQ(app.lines("game-log", "inst"), std::vector<std::string>{"kept"});

  // Progress 1.0f reaches the payload as a JSON number equal to the double 1.0.
  emit_game_preparing(app, "inst", "Downloading assets", 1.0f);
  EXPECT_EQ(app.events().back().name, "game-status");
  EXPECT_EQ(app.events().back().payload["progress"], 1.0);
}

TEST(GameStatus, APageLoadedAfreshIsHandedEachGamesNewestStateEndedOrNot) {
  testing::RecordingApp app;
  const auto kept = [&app] {
    std::vector<std::string> statuses;
    for (const auto& state : app.kept("game-status"))
      statuses.push_back(state["id"].get<std::string>() + " " + state["status"].get<std::string>());
    return statuses;
  };
  emit_game_preparing(app, "a", "Downloading assets", 0.5f);
  EXPECT_EQ(app.kept("game-status").at(0),
            Json::parse(R"({"id":"a","status":"preparing","message":"Downloading assets","progress":0.5})"));
  // Each id keeps only its newest state, so "a preparing" is replaced rather than listed beside "a
  // running".
  emit_game_status(app, "a", "running");
  emit_game_status(app, "b", "running");
  EXPECT_EQ(kept(), (std::vector<std::string>{"a running", "b running"}));
  emit_game_status(app, "a", "exited", "The game closed with exit code 1. Check the Logs tab.");
  emit_game_status(app, "b", "error", "Java not found");
  EXPECT_EQ(kept(), (std::vector<std::string>{"a exited", "b error"}));
  // An ended state is kept whole, message included, for a page loaded after the game ended.
  EXPECT_EQ(app.kept("game-status").at(0)["message"], "The game closed with exit code 1. Check the Logs tab.")
      << "an ended game keeps its message";
  // Sending "a" again moves it behind "b", so the kept order follows each id's last send, not its
  // first.
  emit_game_preparing(app, "a", "Signing in", std::nullopt);
  EXPECT_EQ(kept(), (std::vector<std::string>{"b error", "a preparing"})) << "in the order they were sent";
}

}  // namespace
}  // namespace korvanta
