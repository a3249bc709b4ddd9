#pragma once
// File downloads through a ".part" file with a streaming SHA-1 check, and the checks callers use to
// skip files they already have.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/async_mutex.hpp"
#include "common/log_events.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// What the temporary files of a destination's downloads are named by: the destination's name
// without its last extension, and a dot ("lib.jar" gives "lib."), shortened so that a whole
// temporary name fits the file system's limit.
std::string part_name_prefix(const Path& dest);

// The temporary file of one download of `dest`, beside it: the prefix, this copy's own tag and
// ".part". Downloads of one destination, in this copy or another, never share one.
Path part_path(const Path& dest);

// One lock per path, shared by everyone in this copy who asks while it is held; keeps jobs that
// would write the same file or folder from overlapping.
std::shared_ptr<AsyncMutex> path_lock(const Path& path);

// The SHA-1 of a whole file as 40 lower-case hex digits, streamed on the blocking pool.
Task<Result<std::string>> file_sha1(Path path);

Task<bool> file_exists(Path path);
Task<bool> file_matches_sha1(Path path, std::optional<std::string> expected);
Task<Result<>> download_file(std::string url, Path dest, std::optional<std::string> expected, LogSink log);

// The progress lines of one download: for a body announced as more than 8 MiB, a line whenever
// the whole percentage received has grown by 20 or more since the last line.
class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t announced) : announced_(announced) {}
  // The line to give once `received` bytes in all have arrived, if any.
  std::optional<std::string> after(std::uint64_t received);

 private:
  std::uint64_t announced_;
  std::uint64_t last_percent_ = 0;
};

}  // namespace korvanta
