#pragma once
// File downloads through a ".part" file with a streaming SHA-1 check, and the checks callers use to
// skip files they already have.

#include <optional>
#include <string>

#include "common/log_events.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// The temporary file of a destination: its last extension replaced by "part", or ".part" added.
Path part_path(const Path& dest);

Task<bool> file_exists(Path path);
Task<bool> file_matches_sha1(Path path, std::optional<std::string> expected);
Task<Result<>> download_file(std::string url, Path dest, std::optional<std::string> expected, LogSink log);

}  // namespace korvanta
