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

// Runs the tool with no input and waits until it exited, what it left in its process group has
// ended and both pipes are drained. A non-zero exit is
// "The installer failed (<exit status>). See the console for details.".
Task<Result<>> run_logged_process(App& app, std::string server_id, std::string program,
                                  std::vector<std::string> args, Path working_dir);

}  // namespace korvanta
