/*
 * Reads a whole file only when it is valid UTF-8, and writes files two ways: write_file truncates
 * the path in place, while write_private_file writes a fresh temporary file and renames it over
 * the path.
 */
#include "auth/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/utf8.hpp"

namespace korvanta {

namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

// Writes all of `content` to `fd`; 0 or the errno of the failure.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write advances past the bytes taken and retries with the rest.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::optional<std::string> read_utf8_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(content)) return std::nullopt;
  return content;
}

Result<> write_file(const Path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_text(errno));
  const int write_error = write_all(fd, content);
  // The descriptor is closed even after a write error, which is then reported ahead of any close
  // error.
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  if (write_error != 0) return std::unexpected(errno_text(write_error));
  if (close_error != 0) return std::unexpected(errno_text(close_error));
  return {};
}

Result<> write_private_file(const Path& path, std::string_view content) {
  // mkostemp replaces the six X's in this buffer with a unique suffix, so temp names the created
  // file afterwards.
  std::string temp = path.string() + ".XXXXXX";
  // mkostemp creates the file exclusively with mode 0600.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int error = write_all(fd, content);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(error));
  }
  return {};
}

}  // namespace korvanta
