#include "common/downloads.hpp"

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "common/file_memo.hpp"
#include "common/http.hpp"
#include "common/number_text.hpp"
#include "common/own_names.hpp"
#include "common/utf8.hpp"

namespace korvanta {

namespace {

constexpr std::uint64_t kProgressMinBytes = 8 * 1024 * 1024;
constexpr std::uint64_t kProgressStepPercent = 20;
constexpr std::size_t kHashBlock = 256 * 1024;
constexpr std::size_t kMaxNameBytes = 255;  // the longest file name Linux file systems take
constexpr std::string_view kPartSuffix = ".part";

std::string system_text(int error) { return std::system_category().message(error); }

class Sha1 {
 public:
  Sha1() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha1(), nullptr); }
  ~Sha1() { EVP_MD_CTX_free(context_); }
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }

  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_, digest, &size);
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) text += digits[digest[i] >> 4], text += digits[digest[i] & 15];
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a delayed write error.
  Result<> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(system_text(errno));
    return {};
  }

 private:
  int fd_;
};

// A download's temporary file, removed unless it was moved onto its destination: a download that
// failed or was dropped leaves nothing, since no later download takes up a name of its own.
class PartFile {
 public:
  explicit PartFile(HeldName held) : held_(std::move(held)) {}
  ~PartFile() {
    if (moved_) return;
    std::error_code ignored;
    std::filesystem::remove(held_.path(), ignored);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // One rename: `dest` is the old file or the whole new one, whoever else writes it meanwhile.
  Result<> move_to(const Path& dest) {
    std::error_code error;
    std::filesystem::rename(held_.path(), dest, error);
    if (error) return std::unexpected(error.message());
    moved_ = true;
    return {};
  }

 private:
  HeldName held_;  // until it is moved onto its destination
  bool moved_ = false;
};

Result<std::string> hash_file(const Path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_text(errno));
  Sha1 sha1;
  std::vector<char> block(kHashBlock);
  for (;;) {
    const ssize_t n = ::read(file.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text(errno));
    if (n == 0) break;
    sha1.update(block.data(), static_cast<std::size_t>(n));
  }
  return sha1.hex();
}

Result<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string progress_line(std::uint64_t percent, std::uint64_t length) {
  const std::string megabytes = fixed_number_text(static_cast<double>(length) / 1048576.0, 1);
  return "[Korvanta]   " + std::to_string(percent) + "% of " + megabytes + " MB";
}

// Streams the body into the open temporary file, hashing and reporting progress on the way.
Task<Result<std::string>> receive_body(BodyStream& body, int fd, LogSink& log) {
  DownloadProgress progress(body.content_length().value_or(0));
  Sha1 sha1;
  std::uint64_t received = 0;
  for (;;) {
    auto chunk = co_await body.next_chunk();
    if (!chunk) co_return std::unexpected("Download interrupted: " + chunk.error());
    if (chunk->empty()) break;
    sha1.update(chunk->data(), chunk->size());
    if (auto written = write_all(fd, *chunk); !written) co_return std::unexpected(written.error());
    received += chunk->size();
    if (auto line = progress.after(received); line && log) log(std::move(*line));
  }
  co_return sha1.hex();
}

// A file's digest is worked out once per run while the file stays unchanged: every launch checks
// all its libraries again, and most of them never change.
Result<std::string> remembered_hash(const Path& path) {
  static auto* const digests = new FileMemo<std::string>();  // leaked: blocking work may outlive main
  auto lookup = digests->find(path);
  if (lookup.answer) return std::move(*lookup.answer);
  auto digest = hash_file(path);
  if (digest) digests->remember(path, lookup, *digest);
  return digest;
}

}  // namespace

std::optional<std::string> DownloadProgress::after(std::uint64_t received) {
  if (announced_ <= kProgressMinBytes) return std::nullopt;
  const std::uint64_t percent = received * 100 / announced_;
  if (percent < last_percent_ + kProgressStepPercent) return std::nullopt;
  last_percent_ = percent;
  return progress_line(percent, announced_);
}

std::string part_name_prefix(const Path& dest) {
  constexpr std::size_t kTagBytes = 24;  // a process id of up to 7 digits, '-', 16 hex digits
  constexpr std::size_t kRoom = kMaxNameBytes - kTagBytes - std::string_view(kPartSuffix).size() - 1;
  const std::string stem = dest.stem().native();
  return std::string(utf8_prefix(stem, kRoom)) + ".";
}

Path part_path(const Path& dest) { return dest.parent_path() / own_name(part_name_prefix(dest), kPartSuffix); }

std::shared_ptr<AsyncMutex> path_lock(const Path& path) {
  static std::mutex mutex;
  static std::map<Path, std::weak_ptr<AsyncMutex>> locks;
  std::lock_guard guard(mutex);
  for (auto it = locks.begin(); it != locks.end();) {
    it = it->second.expired() ? locks.erase(it) : std::next(it);
  }
  auto& slot = locks[path.lexically_normal()];
  auto lock = slot.lock();
  if (!lock) slot = lock = std::make_shared<AsyncMutex>();
  return lock;
}

Task<Result<std::string>> file_sha1(Path path) {
  // Named, not a temporary: g++ 12 destroys temporaries inside co_await expressions twice.
  auto hash = [path = std::move(path)] { return remembered_hash(path); };
  co_return co_await run_blocking(std::move(hash));
}

Task<bool> file_exists(Path path) {
  std::error_code ignored;
  co_return std::filesystem::exists(path, ignored);
}

Task<bool> file_matches_sha1(Path path, std::optional<std::string> expected) {
  if (!expected || expected->empty()) co_return co_await file_exists(std::move(path));
  auto digest = co_await file_sha1(std::move(path));
  co_return digest && equal_ignoring_ascii_case(*digest, *expected);
}

Task<Result<>> download_file(std::string url, Path dest, std::optional<std::string> expected, LogSink log) {
  // Inline, like the writes below: the folder nearly always exists, and then this is a single
  // stat, far cheaper than a round trip through the blocking pool.
  if (const Path folder = dest.parent_path(); !folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) co_return std::unexpected(error.message());
  }
  // What a copy of the program killed mid-download left of this destination goes first.
  remove_abandoned(dest.parent_path(), part_name_prefix(dest), kPartSuffix);

  HttpRequest request;
  request.url = url;
  auto opened = co_await shared_http_client().open(std::move(request));
  if (!opened) co_return std::unexpected("Download failed (" + url + "): " + opened.error());
  BodyStream& body = **opened;
  if (body.status() >= 400 && body.status() <= 599) {
    co_return std::unexpected("Download failed (" + url + "): " + http_status_text(body.status(), url));
  }

  int fd = -1;
  const auto create = [&fd](const Path& path) {
    if (fd >= 0) ::close(fd);  // made before and taken by another copy: made again
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd < 0 ? errno : 0;
  };
  auto held = make_held([&dest] { return part_path(dest); }, create);
  FileDescriptor file(fd);
  if (!held) co_return std::unexpected(held.error());
  PartFile part(std::move(*held));
  auto digest = co_await receive_body(body, file.get(), log);
  if (!digest) co_return std::unexpected(digest.error());
  if (auto closed = file.close(); !closed) co_return std::unexpected(closed.error());

  if (expected && !expected->empty() && !equal_ignoring_ascii_case(*digest, *expected))
    co_return std::unexpected("Downloaded file is corrupted (checksum mismatch): " + url);
  co_return part.move_to(dest);
}

}  // namespace korvanta
