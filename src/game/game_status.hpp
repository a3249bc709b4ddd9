#pragma once
// How a game instance's run reports to the page: the "game-status" event and the console sinks
// handed to the shared download and Java services.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/log_events.hpp"

namespace korvanta {


struct GameStatus {
  std::string id;
  std::string status;  // "preparing", "running", "exited" or "error"
  std::optional<std::string> message;
  std::optional<float> progress;
};

// The shortest decimal text that reads back as the same float, with ".0" after a whole number;
// "null" for a value that is not finite.
std::string float32_json(float value);

// {"id":...,"status":...,"message":...,"progress":...}, compact.
std::string game_status_json(const GameStatus& status);

void emit_game_status(App& app, std::string_view id, std::string_view status,
                      std::optional<std::string> message = std::nullopt,
                      std::optional<float> progress = std::nullopt);
void emit_game_preparing(App& app, std::string_view id, std::string text,
                         std::optional<float> progress = std::nullopt);

// The message of "exited": none for 0, else "The game closed with exit code N. Check the Logs tab.".
std::optional<std::string> exit_code_message(std::int32_t code);

// Forwards each line as one "game-log" line of the instance. The app must outlive the sink.
LogSink game_log_sink(App& app, std::string id);
// Drops every line.
LogSink ignore_progress();

}  // namespace korvanta
