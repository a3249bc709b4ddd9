#include "common/own_names.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

namespace korvanta {

namespace {

// The process id in a name own_name made with this prefix and suffix; none for any other name.
std::optional<pid_t> owner_of(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size()) return std::nullopt;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos || middle.size() - dash - 1 != 16) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
  if (error != std::errc() || end != middle.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Another user's process counts as alive: it cannot be signalled, but it runs.
bool has_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A descriptor of the entry itself (a file or a folder, never what a link names), for its lock.
int open_entry(const Path& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }

}  // namespace

Result<HeldName> HeldName::hold(const Path& path) {
  HeldName held(open_entry(path));
  if (held.fd_ < 0) return std::unexpected(std::system_category().message(errno));
  // A file system without locks leaves the work unheld, and other copies can't lock it either:
  // they keep it. Taken already, it is a copy's that is removing it.
  if (::flock(held.fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return std::unexpected(std::system_category().message(errno));
  // Removed between its making and the lock, the name may be gone or another entry's.
  struct stat opened {};
  struct stat named {};
  if (::fstat(held.fd_, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    return std::unexpected(std::system_category().message(ENOENT));
  }
  return held;
}

HeldName::HeldName(HeldName&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

HeldName::~HeldName() {
  if (fd_ >= 0) ::close(fd_);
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
    const auto owner = owner_of(it->path().filename().native(), prefix, suffix);
    if (!owner || !has_ended(*owner)) continue;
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
