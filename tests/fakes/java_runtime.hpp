#pragma once
// A Java runtime as Adoptium serves it: a small tar.gz made at run time whose bin/java hands over
// to a Java of this machine, so a launcher that provisions Java downloads and unpacks it for real.

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta::fakes {

class FakeServices;

struct ArchiveEntry {
  std::string path;  // a folder ends with '/'
  std::string content;
  unsigned mode = 0644;
  std::string symlink;  // makes the entry a symlink to this target
};

enum class ArchiveFormat { tar_gz, zip };

// The bytes of an archive holding the entries in order: a gzip-compressed tar, or a ZIP.
std::string archive_bytes(const std::vector<ArchiveEntry>& entries, ArchiveFormat format);
inline std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
  return archive_bytes(entries, ArchiveFormat::tar_gz);
}

// Adoptium's path of the latest JRE of `major` for Linux x64.
std::string adoptium_binary_path(std::uint32_t major);
// The top folder of the served runtime, as it is unpacked.
std::string java_runtime_folder(std::uint32_t major);
// Serves the runtime of `major` behind a redirect, as Adoptium does; its bin/java runs `java`.
void serve_java_runtime(FakeServices& fakes, std::uint32_t major, const std::string& java,
                        ArchiveFormat format = ArchiveFormat::tar_gz);

// The Java this machine runs: JAVA_HOME's, else the first on PATH, links resolved; empty if none.
std::string machine_java();

}  // namespace korvanta::fakes
