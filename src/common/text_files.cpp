#include "common/text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/own_names.hpp"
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
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Hidden, so a file left by a crash stays out of the user's way; the target's name is shortened so
// the whole name fits every file system's limit, and a tag of the writer's own keeps writers apart.
std::string temporary_name(const std::string& target_name) {
  return own_name("." + target_name.substr(0, 200) + ".", ".tmp");
}

struct TemporaryFile {
  Path path;
  int fd;
};

// A new file next to `target` that nothing named before; O_EXCL also refuses a planted link.
Result<TemporaryFile> create_temporary(const Path& target, mode_t mode) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Path path = target.parent_path() / temporary_name(target.filename().string());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TemporaryFile{std::move(path), fd};
    if (errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  return std::unexpected(errno_text(EEXIST));
}

// The owner and mode of the regular file at `target`, not of what a link there names; none when
// there is no such file.
std::optional<struct stat> replaced_file_owner(const Path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info;
}

constexpr int kMaxLinkHops = 40;  // as many as the kernel follows in one lookup

// The path a chain of links at `path` ends at (`path` itself when it is no link), also when the
// last one names nothing yet; the errno when the chain does not end.
std::expected<Path, int> link_destination(Path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code error;
    const Path target = std::filesystem::read_symlink(path, error);
    if (error) return path;  // not a link (or gone): the chain ends here
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(ELOOP);
}

// Gives the new file the replaced file's owner where this process may, and its mode (a secret's
// file never more than its owner's): a file kept private stays private. 0 or the errno.
int take_over_owner(int fd, const struct stat& replaced, bool private_file) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  mode_t mode = replaced.st_mode & 07777;
  if (private_file) mode &= 0700;
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Why what `fd` names is no file to read whole (a folder, a FIFO, a device); empty for a plain file.
std::string plain_file_error(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_text(errno);
  if (S_ISREG(info.st_mode)) return {};
  return S_ISDIR(info.st_mode) ? errno_text(EISDIR) : std::string(kNotAPlainFile);
}

// File systems without a disk behind them cannot sync and say so: nothing was lost.
bool sync_failed(int fd) { return ::fsync(fd) != 0 && errno != EINVAL; }

}  // namespace

Result<std::optional<std::string>> read_text_file_now(const Path& path, AtLink at_link) {
  // Plain system calls: a stream would throw at a read error (a folder, EIO on a network home).
  // Opened without waiting, so a FIFO there never holds the thread until some writer comes.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (at_link == AtLink::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(errno_text(errno));
  }
  if (auto plain = plain_file_error(fd); !plain.empty()) {
    ::close(fd);
    return std::unexpected(std::move(plain));
  }
  std::string text;
  char buffer[16 * 1024];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error != 0) return std::unexpected(errno_text(error));
  if (!is_valid_utf8(text)) return std::unexpected(std::string(kNotUtf8Text));
  return std::optional<std::string>(std::move(text));
}

Task<Result<std::optional<std::string>>> read_text_file(Path path) {
  // g++ 12 destroys a lambda temporary inside a co_await expression twice: keep it in a variable.
  auto work = [path = std::move(path)] { return read_text_file_now(path); };
  auto text = co_await run_blocking(std::move(work));
  co_return text;
}

Result<> replace_file(const Path& given, std::string_view content, FileAccess access, LinkAtPath link) {
  Path path = given;
  if (link == LinkAtPath::follow) {
    auto destination = link_destination(given);
    if (!destination) return std::unexpected(errno_text(destination.error()));
    path = std::move(*destination);
  }
  const auto replaced = replaced_file_owner(path);
  const bool private_file = access == FileAccess::owner_only;
  // Private until written; given the replaced file's owner and mode only once whole.
  auto temporary = create_temporary(path, private_file || replaced ? 0600 : 0666);
  if (!temporary) return std::unexpected(temporary.error());
  int error = write_all(temporary->fd, content);
  if (error == 0 && replaced) error = take_over_owner(temporary->fd, *replaced, private_file);
  if (error == 0 && sync_failed(temporary->fd)) error = errno;
  if (::close(temporary->fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary->path.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary->path.c_str());
    return std::unexpected(errno_text(error));
  }
  // The folder is not synced: a rename lost in a crash leaves the old file, which is still whole.
  return {};
}

Task<Result<>> write_text_file(Path path, std::string text, LinkAtPath link) {
  auto work = [path = std::move(path), text = std::move(text), link] {
    return replace_file(path, text, FileAccess::shared, link);
  };
  auto written = co_await run_blocking(std::move(work));
  co_return written;
}

}  // namespace korvanta
