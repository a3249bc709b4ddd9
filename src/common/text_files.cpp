#include "common/text_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <system_error>
#include <thread>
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

// A new file next to `target` that nothing named before; O_EXCL also refuses a planted link. The
// errno on failure.
std::expected<TemporaryFile, int> create_temporary(const Path& target, mode_t mode) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Path path = target.parent_path() / temporary_name(target.filename().string());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TemporaryFile{std::move(path), fd};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// Whether a folder's answer means "no new names here": the user may still write a file in it.
bool folder_refused(int error) { return error == EACCES || error == EPERM; }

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

// Why what `info` describes is no plain file (a folder, a FIFO, a device); empty for a plain file.
std::string not_plain_text(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  return S_ISDIR(info.st_mode) ? errno_text(EISDIR) : std::string(kNotAPlainFile);
}

// Why what `fd` names is no file to read whole; empty for a plain file.
std::string plain_file_error(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_text(errno);
  return not_plain_text(info);
}

// Why what is at `path` (not following a link there) is no plain file; empty for a plain file or
// for nothing there.
std::string not_plain_text_at(const Path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return not_plain_text(info);
}

// File systems without a disk behind them cannot sync and say so: nothing was lost.
bool sync_failed(int fd) { return ::fsync(fd) != 0 && errno != EINVAL; }

// Reads what is left of `fd` into `text`; 0 or the errno of the failure.
int read_all(int fd, std::string& text) {
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Makes `fd` hold exactly `content`, from its start; 0 or the errno of the first failure.
int overwrite(int fd, std::string_view content) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (const int error = write_all(fd, content); error != 0) return error;
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
  return sync_failed(fd) ? errno : 0;
}

// Copies of the program hold their turn at a file for one short rewrite. One held longer is some
// other program's, which the game server itself never waits for either: after a short wait the
// rewrite goes on without its turn, as it does where the file system has no locks.
constexpr auto kTurnWait = std::chrono::seconds(2);
constexpr auto kTurnPoll = std::chrono::milliseconds(10);

void take_turn(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kTurnPoll);
}

// Makes the open plain file hold `content`, taking turns with other writers of it; a write cut
// short (a full disk, a size limit) puts the old text back.
Result<> rewrite_open_file(int fd, std::string_view content) {
  if (auto plain = plain_file_error(fd); !plain.empty()) return std::unexpected(std::move(plain));
  take_turn(fd);
  std::string old_text;
  if (const int error = read_all(fd, old_text); error != 0) return std::unexpected(errno_text(error));
  if (const int error = overwrite(fd, content); error != 0) {
    (void)overwrite(fd, old_text);
    return std::unexpected(errno_text(error));
  }
  return {};
}

// Rewrites the file at `path` itself: every name it has sees the new text, its owner and mode
// stay, and its folder need not take a new file.
Result<> rewrite_in_place(const Path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_text(errno));
  auto rewritten = rewrite_open_file(fd, content);
  ::close(fd);  // also ends the turn
  return rewritten;
}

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
  const int error = read_all(fd, text);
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
  // What the user keeps there (a FIFO, a device) is no file to replace with one.
  if (link == LinkAtPath::follow)
    if (auto other = not_plain_text_at(path); !other.empty()) return std::unexpected(std::move(other));
  const auto replaced = replaced_file_owner(path);
  // A user's file with more names than this one (a hard link) keeps them all; a new file would
  // take over this name alone. One its owner made read-only can only be replaced under this name.
  const bool users_file = link == LinkAtPath::follow && replaced;
  if (users_file && replaced->st_nlink > 1 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
    return rewrite_in_place(path, content);
  const bool private_file = access == FileAccess::owner_only;
  // Private until written; given the replaced file's owner and mode only once whole.
  auto temporary = create_temporary(path, private_file || replaced ? 0600 : 0666);
  if (!temporary) {
    // A folder the user may not add to can still hold a file the user may write.
    if (users_file && folder_refused(temporary.error())) return rewrite_in_place(path, content);
    return std::unexpected(errno_text(temporary.error()));
  }
  int error = write_all(temporary->fd, content);
  if (error == 0 && replaced) error = take_over_owner(temporary->fd, *replaced, private_file);
  if (error == 0 && sync_failed(temporary->fd)) error = errno;
  if (::close(temporary->fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary->path.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary->path.c_str());
    // A sticky folder lets no one but the file's owner rename over it.
    if (users_file && folder_refused(error)) return rewrite_in_place(path, content);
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
