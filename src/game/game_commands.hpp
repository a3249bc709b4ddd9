#pragma once
// `game_launch` and `game_kill`, and the run task that carries one launch from start to end.

#include "game/launch_config.hpp"
#include "main/command.hpp"

namespace korvanta {

void add_game_commands(CommandTable& commands);

// The final status of a run: "exited" with the exit-code message, or "error" with the failure.
Task<void> game_run_task(App& app, SharedStates& states, LaunchConfig config);

}  // namespace korvanta
