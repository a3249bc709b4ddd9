#pragma once
// Names for work in progress that a second copy of the program, working in the same folders at
// the same time, never picks too: the process id and a random tag, between a prefix and a suffix.
// A copy killed mid-work leaves such a name behind; a later copy removes it once it is sure the
// work's copy has ended: its process id names no process here, and the work is not held.

#include <string>
#include <string_view>

#include "common/paths.hpp"

namespace korvanta {

// `prefix`, this process's id, a random tag, then `suffix`.
std::string own_name(std::string_view prefix, std::string_view suffix);

// Keeps the entry at a name own_name made from being taken for abandoned for as long as it lives.
// The process id alone cannot tell: a copy in a sandbox of its own, or on another machine sharing
// the folder, has a process id that names no process here, or another one. So the work is locked
// too, and the system lets go of the lock when its process ends, wherever that process runs.
class HeldName {
 public:
  // Holds `path`, just made by this copy. Fails when another copy took it for abandoned meanwhile.
  static Result<HeldName> hold(const Path& path);
  HeldName(HeldName&& other) noexcept;
  HeldName& operator=(HeldName&&) = delete;
  ~HeldName();

 private:
  explicit HeldName(int fd) : fd_(fd) {}
  int fd_;
};

// Removes every entry of `folder` named by own_name(prefix, suffix) whose copy has ended, with all
// it holds. Failures are ignored: what stays is only space.
void remove_abandoned(const Path& folder, std::string_view prefix, std::string_view suffix);

}  // namespace korvanta
