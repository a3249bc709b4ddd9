#pragma once
// Server software for one game version: a jar already in the server folder, or one fetched from
// the public service of the project that publishes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// The vanilla server named by the game's version file; `sha1` empty when the file gives none.
struct ServerDownload {
  std::string url;
  std::string sha1;
};

struct ServerLaunchTarget {
  enum class Kind { Jar, ArgsFile };
  Kind kind = Kind::Jar;
  Path path;

  bool operator==(const ServerLaunchTarget&) const = default;
};

// PaperMC's key for its proxy project, which this host offers as the "korvanta" type.
inline constexpr std::string_view kPaperProxyProject = "velocity";

// A text from a service that becomes one segment of a request address or one folder name.
bool is_url_segment(std::string_view text);

// A plain lower-case name (letters, digits, '-', '_'): the only type texts that may name a file.
bool is_plain_type_name(std::string_view server_type);

// "server-<type>-<game version>.jar" in the server folder.
Path server_cache_file(const Path& server_dir, std::string_view server_type);

std::string unsupported_type_text(std::string_view server_type);

std::vector<std::uint32_t> parse_version_parts(std::string_view text);
// The stable release with the greatest version among the string members' arrays of `versions`.
std::optional<std::string> pick_latest_release(const Json& versions);

// Readers of the services' answers; each failure is the text the user sees.
// The first build PaperMC lists, with the SHA-256 it gives for the file when it gives one.
struct PaperBuild {
  std::string url;
  std::optional<std::string> sha256;
};
Result<PaperBuild> paper_first_build(const Json& builds, std::string_view project, std::string_view version);
Result<std::string> leaf_download_url(const Json& answer, std::string_view builds_url);
std::optional<std::string> leaf_download_sha256(const Json& answer);
Result<std::string> fabric_loader_version(const Json& loaders);
Result<std::string> fabric_installer_version(const Json& installers);
Result<std::string> sponge_build_name(const Json& versions);
struct SpongeAsset {
  std::string url;
  std::optional<std::string> sha1;
};
Result<SpongeAsset> sponge_universal_jar(const Json& version);

Task<Result<PaperBuild>> paper_fill_download(std::string project, std::string version);

Task<Result<ServerLaunchTarget>> install_server_jar(App& app, std::string server_id, Path server_dir,
                                                    std::string server_type, std::string java,
                                                    ServerDownload download);

}  // namespace korvanta
