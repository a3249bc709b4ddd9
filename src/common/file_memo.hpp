#pragma once
// Answers that depend only on a file's content (its SHA-1, the version a Java reports), kept for
// the rest of the run and given again while the file stays as it was: same path, device, inode,
// size, modification and change time.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/paths.hpp"

namespace korvanta {

// What tells one content of a file from another without reading it.
struct FileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileState&) const = default;
};

// The file's state (following links), when it can be trusted to tell contents apart: none for a
// missing file and for one changed in the last two seconds, since a second change within the same
// timestamp tick would leave every field as it was.
std::optional<FileState> settled_file_state(const Path& path);

template <class Answer>
class FileMemo {
 public:
  struct Lookup {
    std::optional<Answer> answer;    // remembered for the file as it is now
    std::optional<FileState> state;  // the file's state before the answer is worked out
  };

  Lookup find(const Path& path) {
    Lookup lookup{std::nullopt, settled_file_state(path)};
    if (!lookup.state) return lookup;
    std::lock_guard guard(mutex_);
    if (const auto it = answers_.find(path.native()); it != answers_.end() && it->second.first == *lookup.state)
      lookup.answer = it->second.second;
    return lookup;
  }

  // Keeps an answer worked out after `lookup`, if the file did not change meanwhile.
  void remember(const Path& path, const Lookup& lookup, Answer answer) {
    if (!lookup.state || settled_file_state(path) != lookup.state) return;
    std::lock_guard guard(mutex_);
    answers_.insert_or_assign(path.native(), std::pair{*lookup.state, std::move(answer)});
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<FileState, Answer>> answers_;
};

}  // namespace korvanta
