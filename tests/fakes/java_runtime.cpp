/*
 * Builds archives in memory with libarchive and uses them to fake a Java runtime download.
 * archive_bytes writes entries through a callback that appends every output block to one string.
 * serve_java_runtime packs a top folder, a bin/java shell script that execs the given java, and a
 * symlink. It then registers two routes on the "adoptium" service: the binary path redirects to a
 * download path, and the download path serves the archive bytes. machine_java searches JAVA_HOME
 * and then PATH for an executable java.
 */
#include "java_runtime.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include "fake_services.hpp"

namespace korvanta::fakes {

namespace {

// libarchive calls this for each block it produces; returning the full size tells it every byte
// was taken.
la_ssize_t append_to_string(archive*, void* target, const void* bytes, size_t size) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), size);
  return static_cast<la_ssize_t>(size);
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s' and
  // the shell passes the text unchanged.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool is_executable(const std::filesystem::path& path) {
  std::error_code ignored;
  // The regular-file test runs first, so a directory with its search bit set does not count; the
  // error_code keeps it from throwing on unreadable paths.
  return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string archive_bytes(const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
  std::string bytes;
  archive* out = archive_write_new();
  if (format == ArchiveFormat::zip) {
    archive_write_set_format_zip(out);
  } else {
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
  }
  // No open or close callback; &bytes is the client data handed to append_to_string.
  archive_write_open(out, &bytes, nullptr, append_to_string, nullptr);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // A symlink target takes precedence over a trailing '/', and a symlink's or folder's own mode
    // field is not used.
    if (!e.symlink.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.symlink.c_str());
      archive_entry_set_perm(entry, 0777);
    } else if (e.path.ends_with('/')) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      // Only regular files get a size; the tar header must carry it before the data is written.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(out, entry);
    if (!e.content.empty()) archive_write_data(out, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the gzip or ZIP trailer into bytes, so the string is complete only after this.
  archive_write_close(out);
  archive_write_free(out);
  return bytes;
}

std::string adoptium_binary_path(std::uint32_t major) {
  return "/v3/binary/latest/" + std::to_string(major) + "/ga/linux/x64/jre/hotspot/normal/eclipse";
}

std::string java_runtime_folder(std::uint32_t major) { return "jdk-" + std::to_string(major) + "+standin-jre"; }

void serve_java_runtime(FakeServices& fakes, std::uint32_t major, const std::string& java, ArchiveFormat format) {
  const std::string top = java_runtime_folder(major);
  const std::string archive =
      archive_bytes({{top + "/", ""},
                     {top + "/bin/java", "#!/bin/sh\nexec " + shell_quoted(java) + " \"$@\"\n", 0755},
                     {top + "/lib/java-link", "", 0, "../bin/java"}},
                    format);
  // The extension follows the format: major 21 as tar_gz gives
  // "/download/jdk-21+standin-jre.tar.gz".
  const std::string download = "/download/" + top + (format == ArchiveFormat::zip ? ".zip" : ".tar.gz");
  // The redirect target is an absolute URL on the same service, so a client must follow redirects
  // to reach the bytes.
  fakes.on("GET", "adoptium", adoptium_binary_path(major), Reply::redirect(fakes.base_url("adoptium") + download));
  fakes.on("GET", "adoptium", download, Reply::bytes(archive));
}

std::string machine_java() {
  std::error_code ignored;
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
    const std::filesystem::path java = std::filesystem::path(home) / "bin" / "java";
    // canonical resolves links, so a java reached through a symlink is reported by its real path.
    if (is_executable(java)) return std::filesystem::canonical(java, ignored).string();
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    // An empty PATH segment gives the relative path "java", which is looked up in the current
    // directory.
    const std::filesystem::path java = std::filesystem::path(folders.substr(0, end)) / "java";
    if (is_executable(java)) return std::filesystem::canonical(java, ignored).string();
    // The last segment has no ':' after it, so find returns npos and the loop ends.
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
  }
  return {};
}

}  // namespace korvanta::fakes
