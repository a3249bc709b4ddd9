#include "common/java.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <expected>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "common/downloads.hpp"
#include "common/endpoints.hpp"
#include "common/file_memo.hpp"
#include "common/own_names.hpp"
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

// Far more than any Java's "-version" answer, which stays under 1 KiB.
constexpr std::size_t kProbeOutputLimit = 64 * 1024;

// Reads one pipe of the probe to its end. A program that prints more than the limit is no Java:
// its whole group is killed, so that its other pipe ends too.
Task<std::optional<std::string>> read_probe_pipe(ChildProcess& probe, std::unique_ptr<LineReader> reader) {
  auto text = co_await reader->read_to_end(kProbeOutputLimit);
  if (!text) probe.kill();
  co_return text;
}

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

// Why an unpacking failed, and whether the archive is the cause (it cannot be read, or holds
// entries that are refused): then unpacking it again can only fail the same way.
struct UnpackFailure {
  std::string reason;
  bool archive_at_fault = false;
};
using Unpacked = std::expected<void, UnpackFailure>;

std::unexpected<UnpackFailure> archive_fault(std::string reason) { return std::unexpected(UnpackFailure{std::move(reason), true}); }
std::unexpected<UnpackFailure> disk_fault(std::string reason) { return std::unexpected(UnpackFailure{std::move(reason), false}); }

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

Unpacked copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_OK) return archive_fault(archive_error_string(reader));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK) return disk_fault(archive_error_string(writer));
  }
}

// The first name of an entry's path ("./jdk/bin" gives "jdk"); none for the folder itself.
std::optional<Path> top_level_name(const Path& entry) {
  for (const auto& name : entry)
    if (!name.empty() && name != ".") return name;
  return std::nullopt;
}

// Unpacks every entry below the folder, noting the top-level names it writes; the reason on failure.
Unpacked unpack(const Path& archive_path, const Path& folder, std::set<Path>& written) {
  ArchiveReader reader;
  archive_read_support_filter_all(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_read_support_format_zip(reader.handle);
  ArchiveWriter writer;
  // Modes and symlinks are kept; libarchive also refuses to write through a symlink or outside.
  archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.handle, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return archive_fault(archive_error_string(reader.handle));
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return archive_fault(archive_error_string(reader.handle));
    if (auto reason = refusal(entry)) return archive_fault(*reason);
    if (auto name = top_level_name(archive_entry_pathname(entry))) written.insert(*name);
    // Entries are written below the folder; the checks above keep them there.
    archive_entry_set_pathname(entry, (folder / archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      archive_entry_set_hardlink(entry, (folder / hardlink).c_str());
    }
    if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN) return disk_fault(archive_error_string(writer.handle));
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.handle, writer.handle); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN) return disk_fault(archive_error_string(writer.handle));
  }
}

constexpr int kMaxLinkHops = 40;  // as many as the kernel follows in one lookup

// Whether the link at `link`, below `root`, leads through any chain of links to a place inside
// `root`. Walked name by name as the kernel resolves it, so a link to "." followed by ".." is seen
// for what it is, and without ever looking outside `root`.
bool link_resolves_inside(const Path& root, const Path& link) {
  std::vector<Path> reached;  // the names below root of the folder reached so far
  for (const auto& name : link.lexically_relative(root).parent_path()) reached.push_back(name);
  std::deque<Path> pending;
  Path next_link = link;
  int hops = 0;
  for (;;) {
    if (!next_link.empty()) {
      if (++hops > kMaxLinkHops) return false;
      std::error_code error;
      const Path target = std::filesystem::read_symlink(next_link, error);
      if (error || target.is_absolute()) return false;
      pending.insert(pending.begin(), target.begin(), target.end());
      next_link.clear();
    }
    if (pending.empty()) return true;
    const Path name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (reached.empty()) return false;
      reached.pop_back();
      continue;
    }
    Path here = root;
    for (const auto& folder : reached) here /= folder;
    here /= name;
    std::error_code ignored;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(here, ignored)))
      next_link = std::move(here);
    else
      reached.push_back(name);
  }
}

// Every link below the written top-level names must lead to a place inside the folder.
Unpacked check_links_stay_inside(const Path& folder, const std::set<Path>& written) {
  const auto leads_outside = [&](const Path& path) {
    std::error_code ignored;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored)) &&
           !link_resolves_inside(folder, path);
  };
  const auto refused = [&](const Path& path) {
    return archive_fault("Symlink leaves the folder: " + path.lexically_relative(folder).string());
  };
  for (const Path& name : written) {
    const Path top = folder / name;
    if (leads_outside(top)) return refused(top);
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(top, error))) continue;
    for (std::filesystem::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error)) {
      if (leads_outside(it->path())) return refused(it->path());
    }
    if (error) return disk_fault(error.message());
  }
  return {};
}

// A copy's staging folders beside a runtime folder: ".{major}.", the copy's own tag, ".unpacking".
std::string staging_prefix(const Path& folder) { return "." + folder.filename().string() + "."; }
constexpr std::string_view kStagingSuffix = ".unpacking";

Result<> remove_all_of(const Path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return std::unexpected(error.message());
  return {};
}

// Moves each unpacked top-level entry into `folder` in one rename. One already there was put
// there whole, in the same way, by another copy of the program: it is kept, and ours dropped.
Unpacked move_into_place(const Path& staging, const Path& folder, const std::set<Path>& written) {
  for (const Path& name : written) {
    if (::rename((staging / name).c_str(), (folder / name).c_str()) == 0) continue;
    if (errno == ENOTEMPTY || errno == EEXIST) continue;
    return disk_fault(std::system_category().message(errno));
  }
  return {};
}

// Makes this copy's staging folder beside `folder`, held for as long as the unpacking works in it.
std::expected<HeldName, UnpackFailure> make_staging(const Path& folder) {
  const auto new_name = [&folder] { return folder.parent_path() / own_name(staging_prefix(folder), kStagingSuffix); };
  const auto make = [](const Path& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; };
  auto held = make_held(new_name, make);
  if (!held) return disk_fault(held.error());
  return std::move(*held);
}

// Unpacks in a staging folder and moves the result into `folder`; the staging folder goes after.
Unpacked unpack_through_staging(const Path& archive_path, const Path& folder) {
  const auto staging = make_staging(folder);
  if (!staging) return std::unexpected(staging.error());
  std::set<Path> written;
  Unpacked unpacked = unpack(archive_path, staging->path(), written);
  if (unpacked) unpacked = check_links_stay_inside(staging->path(), written);
  if (unpacked) unpacked = move_into_place(staging->path(), folder, written);
  (void)remove_all_of(staging->path());
  return unpacked;
}

// Unpacks into a staging folder of this copy's own and moves the result into `folder` only once
// it is whole and its links checked, so neither a window closed mid-unpack nor a second copy of
// the program unpacking the same runtime at the same time leaves a runtime that looks complete and
// is not. The folder's real path is used: a link above the data folder (a /home on another disk)
// is the user's, and only links that come from the archive are refused.
// The failure's reason is the whole text for the user.
Unpacked extract_blocking(const Path& archive_path, const Path& folder) {
  const int probe = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return disk_fault(std::system_category().message(errno));
  ::close(probe);
  std::error_code error;
  const Path real_folder = std::filesystem::canonical(folder, error);
  if (error) return disk_fault("Couldn't extract Java: " + error.message());
  remove_abandoned(real_folder.parent_path(), staging_prefix(real_folder), kStagingSuffix);
  Unpacked unpacked = unpack_through_staging(archive_path, real_folder);
  if (!unpacked) unpacked.error().reason = "Couldn't extract Java: " + unpacked.error().reason;
  return unpacked;
}

Task<Unpacked> extract_runtime_archive(Path archive, Path folder) {
  auto extract = [archive = std::move(archive), folder = std::move(folder)] { return extract_blocking(archive, folder); };
  co_return co_await run_blocking(std::move(extract));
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
  // Both pipes are read so the probe never blocks on a full one; the exit is awaited.
  ChildProcess& probe = **child;
  auto both = read_probe_pipe(probe, probe.take_stdout()) && read_probe_pipe(probe, probe.take_stderr());
  auto [out, err] = co_await std::move(both);
  (void)co_await probe.wait();
  if (!out || !err) co_return std::nullopt;
  co_return parse_java_major_version(utf8_lossy(*err));
}

std::optional<Path> find_java_exe(const Path& folder) {
  std::error_code error;
  // The error_code form of the walk: a folder that turns unreadable midway ends the search, not the task.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const Path candidate = it->path() / "bin" / "java";
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
  }
  return std::nullopt;
}

Task<Result<>> extract_java_archive(Path archive, Path folder) {
  auto extracted = co_await extract_runtime_archive(std::move(archive), std::move(folder));
  if (!extracted) co_return std::unexpected(std::move(extracted.error().reason));
  co_return Result<>{};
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

// Whether `file` is a Java launcher in a Java runtime's own folders ({home}/bin/java beside
// {home}/release or {home}/lib/modules, or lib/rt.jar before Java 9), a program and not a script.
// Only such a file answers the same for as long as it is unchanged: a version manager's shim (a
// script, or a link to its one program that serves every command) picks the Java it starts from
// the user's configuration, which can change while the shim does not.
bool is_runtime_launcher(const Path& file) {
  if (file.filename() != "java" || file.parent_path().filename() != "bin") return false;
  const Path home = file.parent_path().parent_path();
  std::error_code error;
  const bool in_runtime = std::filesystem::is_regular_file(home / "release", error) ||
                          std::filesystem::is_regular_file(home / "lib" / "modules", error) ||
                          std::filesystem::is_regular_file(home / "lib" / "rt.jar", error);
  if (!in_runtime) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[4] = {};
  const bool program = ::read(fd, start, sizeof start) == sizeof start && std::string_view(start, 4) == "\x7f" "ELF";
  ::close(fd);
  return program;
}

}  // namespace

Task<std::optional<std::uint32_t>> remembered_java_major_version(std::string executable) {
  static auto* const versions = new FileMemo<std::uint32_t>();  // leaked: tasks may outlive main
  auto program = program_file(executable);
  if (program && !is_runtime_launcher(*program)) program.reset();
  auto lookup = program ? versions->find(*program) : FileMemo<std::uint32_t>::Lookup{};
  if (lookup.answer) co_return lookup.answer;
  auto version = co_await java_major_version(std::move(executable));
  if (version && program) versions->remember(*program, lookup, *version);
  co_return version;
}

namespace {

// Unpacks the runtime's archive, then lets it go. A runtime that another copy of the program put in
// place meanwhile (from its own download, or from this archive, which it may have let go before
// it was opened here) is as good as ours; without one, the unpacking's failure is the answer. An
// archive that failed for a reason of the disk's stays to be unpacked again; one that is itself
// the cause goes too, so the next start fetches it again rather than failing on it for good.
Task<Result<std::string>> unpack_runtime(Path archive, Path runtime_folder, LogSink log) {
  if (log) log("[Korvanta] Extracting Java...");
  auto extracted = co_await extract_runtime_archive(archive, runtime_folder);
  if (extracted || extracted.error().archive_at_fault) {
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
  }
  if (auto found = find_java_exe(runtime_folder)) co_return found->string();
  if (!extracted) co_return std::unexpected(std::move(extracted.error().reason));
  co_return std::unexpected(std::string("Java was downloaded but java wasn't found."));
}

}  // namespace

Task<Result<std::string>> ensure_java(App& app, std::uint32_t required, std::string settings_path, LogSink log) {
  if (!settings_path.empty()) {
    // Checked here, started in the game's or server's folder: resolved once, for both.
    if (settings_path.find('/') != std::string::npos) {
      std::error_code error;
      if (const Path absolute = std::filesystem::absolute(settings_path, error); !error) settings_path = absolute;
    }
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

  // One job of this copy provisions a runtime folder at a time; the others then find its result.
  // Another copy of the program may work on it at the same time: each downloads and unpacks under
  // names of its own, and a runtime is only ever put in place whole, in one rename.
  const auto lock = path_lock(runtime_folder);
  const auto guard = co_await lock->lock();
  const Path archive = runtime_folder / "temurin.tar.gz";
  if (auto found = find_java_exe(runtime_folder)) {
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);  // kept by a copy that ended before it let it go
    co_return found->string();
  }
  // An archive kept from an unpacking that failed or was cut off is unpacked again; if that fails
  // once more, its reason (a full disk, say) ends the start, not a download that would fail alike.
  if (std::error_code ignored; std::filesystem::exists(archive, ignored))
    co_return co_await unpack_runtime(archive, runtime_folder, log);
  std::string system_java = "java";
  if (const auto system = co_await remembered_java_major_version(system_java); system && *system >= required)
    co_return system_java;

  const std::string number = std::to_string(required);
  if (log) log("[Korvanta] Java " + number + " not found. Downloading Eclipse Temurin " + number + "...");
  std::string address = download_address(required);
  if (auto downloaded = co_await download_file(std::move(address), archive, std::nullopt, log); !downloaded) {
    co_return std::unexpected(downloaded.error());
  }
  co_return co_await unpack_runtime(archive, runtime_folder, log);
}

}  // namespace korvanta
