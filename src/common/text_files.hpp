#pragma once
// Whole-file reads, and the one way the program replaces a file it rewrites.

#include <optional>
#include <string>
#include <string_view>

#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kNotAPlainFile = "not a plain file";

// Whether a read goes on through a symbolic link at the path, or refuses it (a secret's own file).
enum class AtLink { follow, refuse };

// The file's text; none when it does not exist; the system's error text, kNotAPlainFile for a
// FIFO or a device, or kNotUtf8Text for content that is not UTF-8, otherwise. Never throws or waits
// for a writer.
Result<std::optional<std::string>> read_text_file_now(const Path& path, AtLink at_link = AtLink::follow);
Task<Result<std::optional<std::string>>> read_text_file(Path path);

// Who may read a replaced file: everyone the umask allows, or its owner alone (secrets).
enum class FileAccess { shared, owner_only };

// What a link found at the path is. The program's own files (the account, the token, a manifest)
// are never links of the user's: one found there was planted, and is replaced, never followed. A
// file the user keeps (a server's settings) may be linked to where the user wants it, and is
// rewritten there; one with more names (a hard link), or in a folder that takes no new file from
// this user, is rewritten in place, so every name sees the new text.
enum class LinkAtPath { replace, follow };

// Replaces `path` with a file holding exactly `content`, or leaves the old file whole. The content
// goes to a new file in the same folder, is flushed to disk, and is then renamed over `path`, so a
// crash, a full disk or a size limit never leaves a half-written file. A replaced file's mode is
// kept (and its owner where the process may set it), so a file made private stays private. A
// user's file rewritten in place (above) keeps its old text when the new one cannot be written
// whole, unless putting it back fails too; where a user's file is a FIFO, a device or a folder, it
// is left alone and the error says so. Blocking; the error is the system's error text alone.
Result<> replace_file(const Path& path, std::string_view content, FileAccess access = FileAccess::shared,
                      LinkAtPath link = LinkAtPath::replace);

// replace_file on the blocking pool.
Task<Result<>> write_text_file(Path path, std::string text, LinkAtPath link = LinkAtPath::replace);

}  // namespace korvanta
