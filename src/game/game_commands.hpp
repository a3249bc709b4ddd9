#pragma once
// `game_launch` and `game_kill`, and the run task that carries one launch from start to end.

#include <memory>

#include "auth/auth_state.hpp"
#include "common/command.hpp"
#include "common/run_app.hpp"
#include "game/games_state.hpp"
#include "game/launch_config.hpp"

namespace korvanta {

// A launch signs in with the account and game sign-in that `auth` holds.
void add_game_commands(CommandTable& commands, Games& games, Auth& auth);

// The final status of a run: "exited" with the exit-code message, or "error" with the failure.
// Everything the run sends goes through `run`, which the task holds to its end.
Task<void> game_run_task(std::shared_ptr<RunApp> run, Auth& auth, Games& games, LaunchConfig config);

}  // namespace korvanta
