#include "auth/sign_in_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include <boost/asio/steady_timer.hpp>

#include "common/paths.hpp"

namespace korvanta {

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(50);
// A holder keeps the lock only to read or save, so a longer wait means another copy waits on its
// user (the keyring's unlock prompt), on a keyring that does not answer, or was stopped.
constexpr auto kLongestWait = std::chrono::seconds(5);

enum class Attempt { taken, held_elsewhere, no_locks };

// O_NOFOLLOW and the type check: a link or a folder planted at the lock's name is refused. A
// lock needs only a read descriptor, so a file this user may read but not write (left by a run as
// another user) still serves.
Result<int> open_lock_file(const Path& file) {
  std::error_code ignored;  // a folder that cannot be made fails the open below with its text
  std::filesystem::create_directories(file.parent_path(), ignored);
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  int error = errno;
  if (fd < 0 && (error == EACCES || error == EROFS)) {
    fd = ::open(file.c_str(), O_RDONLY | kFlags);
    // No file to read: what refused its making is the reason to tell.
    if (fd < 0 && errno != ENOENT) error = errno;
  }
  if (fd < 0) return std::unexpected("Can't open " + file.string() + ": " + std::strerror(error));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected("Can't open " + file.string() + ": it is not a plain file.");
  }
  return fd;
}

Attempt try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Attempt::held_elsewhere : Attempt::no_locks;
  }
  return Attempt::taken;
}

}  // namespace

SignInLock::SignInLock(SignInLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SignInLock& SignInLock::operator=(SignInLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SignInLock::~SignInLock() {
  if (fd_ >= 0) ::close(fd_);
}

Task<Result<SignInLock>> lock_sign_in(const App& app, std::stop_token stop) {
  auto data = app_data_dir(app);
  if (!data) co_return std::unexpected(data.error());
  // Work and arguments named, never temporaries of a co_await expression (see run_blocking).
  auto open = [file = *data / kSignInLockFile] { return open_lock_file(file); };
  auto opened = co_await run_blocking(std::move(open));
  if (!opened) co_return std::unexpected(opened.error());
  SignInLock held(*opened);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto given_up_at = std::chrono::steady_clock::now() + kLongestWait;
  for (;;) {
    // A file system that keeps no locks answers at once: the step goes on with this copy's order.
    auto attempt = [fd = *opened] { return try_lock(fd); };
    switch (co_await run_blocking(std::move(attempt))) {
      case Attempt::taken: co_return std::move(held);
      case Attempt::no_locks: co_return SignInLock();
      case Attempt::held_elsewhere: break;
    }
    if (stop.stop_requested()) co_return std::unexpected(std::string(kSignInLockStopped));
    if (std::chrono::steady_clock::now() >= given_up_at) co_return std::unexpected(std::string(kAnotherCopyBusy));
    timer.expires_after(kRetryEvery);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace korvanta
