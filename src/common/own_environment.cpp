/*
 * Tracks which environment variables the program set itself, so that children get the user's
 * environment without them. set_own_environment_variable records each name it sets, under a mutex,
 * and child_environment filters environ against that list.
 */
#include "common/own_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace korvanta {

namespace {

std::mutex own_names_mutex;
std::vector<std::string> own_names;

bool names_variable(std::string_view entry, std::string_view name) {
  // Matches "NAME=..." exactly: with the name "JAVA", the entry "JAVA_HOME=x" fails because the
  // byte after the prefix is not '='.
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

void set_own_environment_variable(const std::string& name, const std::string& value) {
  // A value already present is the user's, so it is neither overwritten nor recorded as the
  // program's own.
  if (std::getenv(name.c_str())) return;
  ::setenv(name.c_str(), value.c_str(), 1);
  std::lock_guard guard(own_names_mutex);
  own_names.push_back(name);
}

std::vector<std::string> own_environment_variables() {
  std::lock_guard guard(own_names_mutex);
  return own_names;
}

std::vector<char*> child_environment() {
  const auto own = own_environment_variables();
  std::vector<char*> entries;
  for (char** entry = environ; *entry; ++entry) {
    const bool is_own = std::ranges::any_of(own, [&](const std::string& name) { return names_variable(*entry, name); });
    if (!is_own) entries.push_back(*entry);
  }
  entries.push_back(nullptr);
  return entries;
}

}  // namespace korvanta
