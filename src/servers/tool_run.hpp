#pragma once
// Java tools that produce server software (installers, BuildTools): run to the end with every line
// they print mirrored, indented, into the server's console.

#include <memory>
#include <string>
#include <vector>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Forwards one output pipe of a tool to the server's console, each line indented by two spaces.
Task<void> installer_output_reader(App& app, std::string server_id, std::unique_ptr<LineReader> reader);

// Runs the tool with no input and waits until it exited and both pipes are drained. A non-zero exit
// is "The installer failed (<exit status>). See the console for details.".
Task<Result<>> run_logged_process(App& app, std::string server_id, std::string program,
                                  std::vector<std::string> args, Path working_dir);

}  // namespace korvanta
