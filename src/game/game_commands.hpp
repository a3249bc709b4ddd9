#pragma once
// `game_launch` and `game_kill`, and the run task that carries one launch from start to end.

#include <memory>

#include "common/run_app.hpp"
#include "game/launch_config.hpp"
#include "main/command.hpp"

namespace korvanta {

void add_game_commands(CommandTable& commands);

// The final status of a run: "exited" with the exit-code message, or "error" with the failure.
// Everything the run sends goes through `run`, which the task holds to its end.
Task<void> game_run_task(std::shared_ptr<RunApp> run, SharedStates& states, LaunchConfig config);

}  // namespace korvanta
