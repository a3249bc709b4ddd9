#include "common/own_names.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace korvanta {

namespace {

// Whether `name` is one own_name made with this prefix and suffix.
bool is_own_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size()) return false;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos || middle.size() - dash - 1 != 16) return false;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
  return error == std::errc() && end == middle.data() + dash && pid > 0;
}

// A descriptor of the entry itself (a file or a folder, never what a link names), for its lock.
int open_entry(const Path& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }

// The lock on the entry just made at `path`; the errno when another copy's cleanup took it first.
std::expected<int, int> hold(const Path& path) {
  const int fd = open_entry(path);
  if (fd < 0) return std::unexpected(errno);
  // A file system without locks leaves the work unheld, and other copies can't lock it either:
  // they keep it. Taken already, it is a copy's that is removing it.
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  // Removed between its making and the lock, the name may be gone or another entry's.
  struct stat opened {};
  struct stat named {};
  if (taken || ::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    ::close(fd);
    return std::unexpected(taken ? EWOULDBLOCK : ENOENT);
  }
  return fd;
}

}  // namespace

HeldName::HeldName(HeldName&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

HeldName::~HeldName() {
  if (fd_ >= 0) ::close(fd_);
}

Result<HeldName> make_held(const std::function<Path()>& new_name, const std::function<int(const Path&)>& make) {
  constexpr int kAttempts = 3;
  int error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Path path = new_name();
    if (error = make(path); error != 0) break;
    auto fd = hold(path);
    if (fd) return HeldName(std::move(path), *fd);
    error = fd.error();
    (void)::remove(path.c_str());  // a name of our own: ours, or gone
  }
  return std::unexpected(std::system_category().message(error));
}

std::string own_name(std::string_view prefix, std::string_view suffix) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char middle[48];
  std::snprintf(middle, sizeof middle, "%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(random()));
  return std::string(prefix) + middle + std::string(suffix);
}

void remove_abandoned(const Path& folder, std::string_view prefix, std::string_view suffix) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!is_own_name(it->path().filename().native(), prefix, suffix)) continue;
    // Held while it goes, so the copy that made it finds it gone rather than half gone.
    const int fd = open_entry(it->path());
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
    ::close(fd);
  }
}

}  // namespace korvanta
