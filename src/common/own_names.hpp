#pragma once
// Names for work in progress that a second copy of the program, working in the same folders at
// the same time, never picks too: the process id and a random tag, between a prefix and a suffix.
// A copy killed mid-work leaves such a name behind; a later copy removes it once its process has
// ended.

#include <string>
#include <string_view>

#include "common/paths.hpp"

namespace korvanta {

// `prefix`, this process's id, a random tag, then `suffix`.
std::string own_name(std::string_view prefix, std::string_view suffix);

// Removes every entry of `folder` named by own_name(prefix, suffix) in a process that has ended,
// with all it holds. Failures are ignored: what stays is only space.
void remove_abandoned(const Path& folder, std::string_view prefix, std::string_view suffix);

}  // namespace korvanta
