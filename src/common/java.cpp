#include "common/java.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "common/downloads.hpp"
#include "common/endpoints.hpp"
#include "common/file_memo.hpp"
#include "common/process.hpp"
#include "common/utf8.hpp"

namespace korvanta {

namespace {

std::optional<std::uint32_t> parse_u32(std::string_view field) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_version(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.' || text[i] == '_' || text[i] == '-' || text[i] == '+') {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

Task<std::string> drain(std::unique_ptr<LineReader> reader) { co_return co_await reader->read_to_end(); }

struct ArchiveReader {
  archive* handle = archive_read_new();
  ~ArchiveReader() { archive_read_free(handle); }
};
struct ArchiveWriter {
  archive* handle = archive_write_disk_new();
  ~ArchiveWriter() { archive_write_free(handle); }
};

bool has_dot_dot(const Path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

// Whether a symlink stored at `entry` (relative to the folder) pointing to `target` stays inside.
bool link_stays_inside(const Path& entry, const Path& target) {
  if (target.is_absolute()) return false;
  const Path resolved = (entry.parent_path() / target).lexically_normal();
  return !resolved.empty() && *resolved.begin() != "..";
}

// The reason an entry must not be unpacked, if any.
std::optional<std::string> refusal(archive_entry* entry) {
  const Path path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
  if (path.is_absolute()) return "Path is absolute: " + path.string();
  if (has_dot_dot(path)) return "Path contains '..': " + path.string();
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const Path link(hardlink);
    if (link.is_absolute() || has_dot_dot(link)) return "Hard link leaves the folder: " + path.string();
  }
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !link_stays_inside(path, target)) return "Symlink leaves the folder: " + path.string();
  }
  return std::nullopt;
}

Result<> copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_OK) return std::unexpected(std::string(archive_error_string(reader)));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK) {
      return std::unexpected(std::string(archive_error_string(writer)));
    }
  }
}

Result<> extract_blocking(const Path& archive_path, const Path& folder) {
  const int probe = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return std::unexpected(std::system_category().message(errno));
  ::close(probe);
  const auto failed = [](std::string reason) { return std::unexpected("Couldn't extract Java: " + std::move(reason)); };

  ArchiveReader reader;
  archive_read_support_filter_all(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_read_support_format_zip(reader.handle);
  ArchiveWriter writer;
  // Modes and symlinks are kept; libarchive also refuses to write through a symlink or outside.
  archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.handle, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return failed(archive_error_string(reader.handle));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return failed(archive_error_string(reader.handle));
    if (auto reason = refusal(entry)) return failed(*reason);
    // Entries are written below the folder; the checks above keep them there.
    archive_entry_set_pathname(entry, (folder / archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      archive_entry_set_hardlink(entry, (folder / hardlink).c_str());
    }
    if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN) return failed(archive_error_string(writer.handle));
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.handle, writer.handle); !copied) return failed(copied.error());
    }
    if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN) return failed(archive_error_string(writer.handle));
  }
}

std::string download_address(std::uint32_t major) {
  return endpoint("adoptium") + "/v3/binary/latest/" + std::to_string(major) + "/ga/linux/x64/jre/hotspot/normal/eclipse";
}

}  // namespace

std::optional<std::uint32_t> parse_java_major_version(std::string_view output) {
  const auto open = output.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = output.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const auto fields = split_version(output.substr(open + 1, close - open - 1));
  const auto first = parse_u32(fields[0]);
  if (!first) return std::nullopt;
  if (*first != 1) return first;
  if (fields.size() < 2) return std::nullopt;
  return parse_u32(fields[1]);
}

Task<std::optional<std::uint32_t>> java_major_version(std::string executable) {
  using namespace asio::experimental::awaitable_operators;
  auto child = start_process({.program = std::move(executable), .args = {"-version"}});
  if (!child) co_return std::nullopt;
  // Both pipes are drained so the probe never blocks on a full one; the exit is awaited.
  auto [out, err] = co_await (drain((*child)->take_stdout()) && drain((*child)->take_stderr()));
  (void)out;
  (void)co_await (*child)->wait();
  co_return parse_java_major_version(utf8_lossy(err));
}

std::optional<Path> find_java_exe(const Path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  for (const auto& entry : entries) {
    const Path candidate = entry.path() / "bin" / "java";
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
  }
  return std::nullopt;
}

Task<Result<>> extract_java_archive(Path archive, Path folder) {
  auto extract = [archive = std::move(archive), folder = std::move(folder)] { return extract_blocking(archive, folder); };
  co_return co_await run_blocking(std::move(extract));
}

namespace {

// The file that starting `executable` runs: a path as given, a bare name looked up on PATH the way
// the process start looks it up. None when it cannot be told.
std::optional<Path> program_file(const std::string& executable) {
  std::error_code error;
  if (executable.find('/') != std::string::npos) {
    auto file = std::filesystem::canonical(executable, error);
    return error ? std::nullopt : std::optional(file);
  }
  const char* search = std::getenv("PATH");
  if (!search || executable.empty()) return std::nullopt;
  for (std::string_view rest = search;;) {
    const auto end = rest.find(':');
    const std::string_view folder = rest.substr(0, end);
    const Path candidate = Path(folder.empty() ? "." : std::string(folder)) / executable;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      auto file = std::filesystem::canonical(candidate, error);
      return error ? std::nullopt : std::optional(file);
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

Task<std::optional<std::uint32_t>> remembered_java_major_version(std::string executable) {
  static auto* const versions = new FileMemo<std::uint32_t>();  // leaked: tasks may outlive main
  const auto program = program_file(executable);
  auto lookup = program ? versions->find(*program) : FileMemo<std::uint32_t>::Lookup{};
  if (lookup.answer) co_return lookup.answer;
  auto version = co_await java_major_version(std::move(executable));
  if (version && program) versions->remember(*program, lookup, *version);
  co_return version;
}

Task<Result<std::string>> ensure_java(App& app, std::uint32_t required, std::string settings_path, LogSink log) {
  if (!settings_path.empty()) {
    const auto version = co_await remembered_java_major_version(settings_path);
    if (!version) co_return std::unexpected(std::string("The Java path in Settings doesn't work."));
    if (*version < required) {
      co_return std::unexpected("The Java in Settings is version " + std::to_string(*version) + ", but this needs Java " +
                                std::to_string(required) + "+.");
    }
    co_return settings_path;
  }
  const auto data = app_data_dir(app);
  if (!data) co_return std::unexpected(data.error());
  const Path runtime_folder = *data / "java" / std::to_string(required);

  // One job provisions a runtime folder at a time; the others then find its result.
  const auto lock = path_lock(runtime_folder);
  const auto guard = co_await lock->lock();
  if (auto found = find_java_exe(runtime_folder)) co_return found->string();
  std::string system_java = "java";
  if (const auto system = co_await remembered_java_major_version(system_java); system && *system >= required)
    co_return system_java;

  const std::string number = std::to_string(required);
  if (log) log("[Korvanta] Java " + number + " not found. Downloading Eclipse Temurin " + number + "...");
  const Path archive = runtime_folder / "temurin.tar.gz";
  std::string address = download_address(required);
  if (auto downloaded = co_await download_file(std::move(address), archive, std::nullopt, log); !downloaded) {
    co_return std::unexpected(downloaded.error());
  }
  if (log) log("[Korvanta] Extracting Java...");
  if (auto extracted = co_await extract_java_archive(archive, runtime_folder); !extracted) {
    co_return std::unexpected(extracted.error());
  }
  std::error_code ignored;
  std::filesystem::remove(archive, ignored);
  if (auto found = find_java_exe(runtime_folder)) co_return found->string();
  co_return std::unexpected(std::string("Java was downloaded but java wasn't found."));
}

}  // namespace korvanta
