#pragma once
// The whole road from a launch request to a running game and back: sign-in, version file, Java,
// mod loader, game files, content, command line, the process and its output.

#include <cstdint>
#include <memory>
#include <string>

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/run_app.hpp"
#include "common/runtime.hpp"
#include "game/launch_config.hpp"

namespace korvanta {

// The game's exit code (its 32 bits read as signed), or one failure text. The game's output readers
// outlive the run and send through the window itself.
Task<Result<std::int32_t>> launch_game(RunApp& app, Auth& auth, LaunchConfig config);

std::string java_start_error(std::string_view reason);

// Creates the folder with its missing parents; the system's text on failure.
Result<> create_folder(const Path& folder);

// Forwards a child's output lines as "game-log" lines of the instance until the stream ends.
Task<void> game_output_reader(App& app, std::string instance_id, std::unique_ptr<LineReader> reader);

}  // namespace korvanta
