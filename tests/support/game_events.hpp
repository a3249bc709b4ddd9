#pragma once
// Reading a game instance's run from recorded events: its statuses and its console lines.
// (Predicates of RecordingApp::wait_for get the events and must not call back into the app.)

#include <string>
#include <vector>

#include "support/recording_app.hpp"

namespace korvanta::testing {

// "status" or "status:message" of every game-status event of `id`, with "@progress" when set.
inline std::vector<std::string> game_statuses(const std::vector<RecordedEvent>& events, const std::string& id) {
  std::vector<std::string> seen;
  for (const RecordedEvent& event : events) {
    if (event.name != "game-status" || event.payload["id"] != id) continue;
    std::string text = event.payload["status"];
    if (event.payload["message"].is_string()) text += ":" + event.payload["message"].get<std::string>();
    if (!event.payload["progress"].is_null()) text += "@" + event.payload["progress"].dump();
    seen.push_back(text);
  }
  return seen;
}

// The number of final statuses ("exited" or "error") of `id`.
inline std::size_t final_game_statuses(const std::vector<RecordedEvent>& events, const std::string& id) {
  std::size_t count = 0;
  for (const RecordedEvent& event : events)
    if (event.name == "game-status" && event.payload["id"] == id &&
        (event.payload["status"] == "exited" || event.payload["status"] == "error"))
      ++count;
  return count;
}

inline bool game_logged(const std::vector<RecordedEvent>& events, const std::string& id, const std::string& line) {
  for (const RecordedEvent& event : events)
    if (event.name == "game-log" && event.payload["id"] == id && event.payload["line"] == line) return true;
  return false;
}

}  // namespace korvanta::testing
