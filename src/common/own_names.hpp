#pragma once
// Names for work in progress that a second copy of the program, working in the same folders at
// the same time, never picks too: the process id and a random tag, between a prefix and a suffix.
// A copy killed mid-work leaves such a name behind; a later copy removes it once it is no longer
// held.

#include <functional>
#include <string>
#include <string_view>

#include "common/paths.hpp"

namespace korvanta {

// `prefix`, this process's id, a random tag, then `suffix`.
std::string own_name(std::string_view prefix, std::string_view suffix);

// Keeps an entry of this copy's own from being taken for abandoned for as long as it lives. A
// process id cannot tell: a copy in a sandbox of its own, or on another machine sharing the folder,
// has one that names no process here, or another process; and in a sandbox every copy may get the
// same one. So the work is locked instead, and the system lets go of the lock when its process
// ends, wherever that process runs.
class HeldName {
 public:
  HeldName(HeldName&& other) noexcept;
  HeldName& operator=(HeldName&&) = delete;
  ~HeldName();
  const Path& path() const { return path_; }

 private:
  friend Result<HeldName> make_held(const std::function<Path()>&, const std::function<int(const Path&)>&);
  HeldName(Path path, int fd) : path_(std::move(path)), fd_(fd) {}
  Path path_;
  int fd_;
};

// Makes a new entry at `new_name()` (a name from own_name) with `make` (0, or the errno) and holds
// it. Another copy's cleanup may take it for abandoned in the moment between its making and its
// hold: it is then made again under a new name.
Result<HeldName> make_held(const std::function<Path()>& new_name, const std::function<int(const Path&)>& make);

// Removes every entry of `folder` named by own_name(prefix, suffix) that no copy holds, with all it
// holds. An entry on a file system without locks is kept. Failures are ignored: what stays is only space.
void remove_abandoned(const Path& folder, std::string_view prefix, std::string_view suffix);

}  // namespace korvanta
