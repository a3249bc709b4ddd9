/*
 * Reads and writes whole files as bytes and turns failures into the user's text, either the errno
 * message or a fixed fallback. The Task forms run the synchronous work through run_blocking, so
 * the awaiting coroutine does not block on disk.
 */
#include "servers/text_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/utf8.hpp"

namespace korvanta {

namespace {

std::string system_error_text() { return std::strerror(errno); }

}  // namespace

Result<std::optional<std::string>> read_text_file_now(const Path& path) {
  // Cleared so that an errno left by earlier calls is not reported; a failure that sets no errno
  // gets the fixed text instead.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file is not an error: it yields an empty optional, unlike an empty file, which
    // yields "".
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(errno ? system_error_text() : std::string("couldn't open the file"));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(errno ? system_error_text() : std::string("couldn't read the file"));
  if (!is_valid_utf8(text)) return std::unexpected(std::string(kNotUtf8Text));
  return std::optional<std::string>(std::move(text));
}

Task<Result<std::optional<std::string>>> read_text_file(Path path) {
  // g++ 12 destroys a lambda temporary inside a co_await expression twice: keep it in a variable.
  auto work = [path = std::move(path)] { return read_text_file_now(path); };
  auto text = co_await run_blocking(std::move(work));
  co_return text;
}

Task<Result<>> write_text_file(Path path, std::string text) {
  auto work = [path = std::move(path), text = std::move(text)]() -> Result<> {
    errno = 0;
    // Truncating replaces the old content; a missing file is created.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(errno ? system_error_text() : std::string("couldn't create the file"));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the check makes a failed buffered write show up here, not silently at
    // destruction.
    out.flush();
    if (!out) return std::unexpected(errno ? system_error_text() : std::string("couldn't write the file"));
    return {};
  };
  auto written = co_await run_blocking(std::move(work));
  co_return written;
}

}  // namespace korvanta
