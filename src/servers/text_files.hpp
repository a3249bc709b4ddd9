#pragma once
// Whole-file text reads and writes of the server folder, done on the blocking pool.

#include <optional>
#include <string>

#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

// The file's text; none when it does not exist; the system's error text, or kNotUtf8Text for
// content that is not UTF-8, otherwise.
Result<std::optional<std::string>> read_text_file_now(const Path& path);
Task<Result<std::optional<std::string>>> read_text_file(Path path);

// Replaces the file's content.
Task<Result<>> write_text_file(Path path, std::string text);

}  // namespace korvanta
