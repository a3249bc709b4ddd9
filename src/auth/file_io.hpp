#pragma once
// Whole-file reads and writes for the account stores, run on the blocking pool by their callers.

#include <optional>
#include <string>
#include <string_view>

#include "common/paths.hpp"

namespace korvanta {

// The file's whole content when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const Path& path);

// Creates or truncates `path` and writes `content`; the error is the I/O error's text alone.
Result<> write_file(const Path& path, std::string_view content);

// Replaces `path` with a file readable by the owner only. The content goes to a fresh 0600 file
// next to it that is renamed into place, so the secret is never readable by others, not even for
// a moment, and a link planted at `path` is replaced rather than followed.
Result<> write_private_file(const Path& path, std::string_view content);

}  // namespace korvanta
