#include "common/file_memo.hpp"

#include <ctime>

#include <sys/stat.h>

namespace korvanta {

namespace {

// Longer than the coarsest timestamp tick of the file systems a data folder is likely to be on.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

}  // namespace

std::optional<FileState> settled_file_state(const Path& path) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const FileState state{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
  if (nanoseconds(now) - state.changed_ns < kSettleNs || nanoseconds(now) - state.modified_ns < kSettleNs)
    return std::nullopt;
  return state;
}

}  // namespace korvanta
