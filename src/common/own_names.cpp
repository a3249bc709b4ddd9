#include "common/own_names.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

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

}  // namespace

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
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

}  // namespace korvanta
