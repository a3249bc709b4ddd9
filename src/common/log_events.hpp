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
inline constexpr std::string_view kGameStatusEvent = "game-status";
inline constexpr std::string_view kServerStatusEvent = "server-status";

// The consoles a page shows, with as many lines as the page's console of each keeps. A page
// loaded afresh gets each live run's kept lines as one "-tail" event before any newer line.
inline constexpr ConsoleEvents kGameConsole{kGameLogEvent, "game-log-tail", kGameStatusEvent, 3000};
inline constexpr ConsoleEvents kServerConsole{kServerLogEvent, "server-log-tail", kServerStatusEvent, 2000};

// Takes one owned console line.
using LogSink = std::function<void(std::string)>;

// The compact JSON of a LogLine: {"id":...,"line":...}.
std::string log_line_json(std::string_view id, std::string_view line);

void emit_game_log(App& app, std::string_view id, std::string line);
void emit_server_log(App& app, std::string_view id, std::string line);
void emit_server_log_str(App& app, std::string_view id, std::string_view line);

}  // namespace korvanta
