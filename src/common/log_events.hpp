#pragma once
// Console lines as "game-log" and "server-log" events, and the sink through which shared services
// report progress lines to whoever called them.

#include <functional>
#include <string>
#include <string_view>

#include "common/app.hpp"

namespace korvanta {

inline constexpr std::string_view kGameLogEvent = "game-log";
inline constexpr std::string_view kServerLogEvent = "server-log";

// Takes one owned console line.
using LogSink = std::function<void(std::string)>;

// The compact JSON of a LogLine: {"id":...,"line":...}.
std::string log_line_json(std::string_view id, std::string_view line);

void emit_log_event(App& app, std::string_view event, std::string_view id, std::string_view line);
void emit_game_log(App& app, std::string_view id, std::string line);
void emit_server_log(App& app, std::string_view id, std::string line);
void emit_server_log_str(App& app, std::string_view id, std::string_view line);

}  // namespace korvanta
