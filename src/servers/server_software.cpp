/*
 * Turns a server type name into a launchable server jar in the server folder for the fixed game
 * version. install_server_jar refuses unplain type names and reuses an already cached jar.
 * Otherwise it dispatches to a per-type installer: most query a metadata service through get_json,
 * pick a build with the pure JSON helpers, and download through a shared Install value. The
 * remaining types go to tool-based installers that also take the Java path. Downloads carrying a
 * SHA-256 pass through a staging file and reach the cache name only after the hash matches, and
 * each name placed into a URL is first checked as one path segment.
 */
#include "servers/server_software.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>

#include <openssl/evp.h>

#include "common/downloads.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/log_events.hpp"
#include "servers/installer_types.hpp"
#include "servers/server_status.hpp"

namespace korvanta {

namespace {

// Built once from kGameVersion so URLs, cache names and messages can join it with +.
const std::string kVersion(kGameVersion);

// Follows object members; none when a step is missing or not an object.
const Json* member_path(const Json& value, std::initializer_list<std::string_view> keys) {
  // An empty key list returns the value itself.
  const Json* at = &value;
  for (const auto key : keys) {
    // Checking each step keeps a string or number in the middle of the path from being searched;
    // for example {"downloads": 5} with keys downloads, primary stops here at 5.
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// A present but non-string value counts as absent, so callers handle missing and mistyped fields
// as one case.
std::optional<std::string> string_at(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* found = member_path(value, keys);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A leading plus is dropped. A piece that is empty, not wholly digits, or too large for 32 bits
// (from_chars reports out of range) counts as 0. Example: "3-pre1" gives 0 because the parse stops
// at the dash.
std::uint32_t next_version_part(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return number;
}

// The first element whose `stable` (at `keys`) is true, else the first element.
const Json* first_stable_or_first(const Json& list, std::initializer_list<std::string_view> keys) {
  // An empty or non-array list gives null, and callers report their own not-found text.
  if (!list.is_array() || list.empty()) return nullptr;
  for (const auto& element : list) {
    const Json* stable = member_path(element, keys);
    if (stable && stable->is_boolean() && stable->get<bool>()) return &element;
  }
  // With no element marked stable, the first one is taken in the order the service lists them.
  return &list.front();
}

// Converting through unsigned char keeps tolower defined for bytes above 127. Used so an
// upper-case hex hash from a service still matches the lower-case hex computed here.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Hashes the file in 64 KiB chunks through OpenSSL's EVP interface. Answers nullopt when the file
// can't be opened or a read fails, and nullopt never equals an expected hash.
std::optional<std::string> file_sha256_hex(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 16);
  // The last read usually fills only part of the buffer and ends the loop; gcount gives the bytes
  // actually read, so that tail is still hashed.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // bad() separates a real read error from the normal stop at end of file.
  if (in.bad()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each hash byte becomes two lower-case hex digits, high half first: byte 0xa5 gives "a5", and
  // SHA-256's 32 bytes give 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

// Either hash may be missing: sha1 is handed to download_file, and sha256 is checked in
// download_checked after the download.
struct Checksums {
  std::optional<std::string> sha1;
  std::optional<std::string> sha256;
};

// Downloads into a staging file when a SHA-256 is to be checked, so the cache file only ever
// appears verified.
Task<Result<>> download_checked(std::string url, Path cache, Checksums sums, LogSink sink) {
  // Without a SHA-256 the file goes straight to the cache name, checked only against the SHA-1 if
  // one is given.
  if (!sums.sha256) co_return co_await download_file(url, cache, sums.sha1, sink);
  // The staging file sits in the .korvanta folder beside the cache file and is renamed over the
  // cache name only after its hash matches.
  const Path staging = cache.parent_path() / ".korvanta" / cache.filename();
  if (auto done = co_await download_file(url, staging, sums.sha1, sink); !done) co_return done;
  // Lower-cased to match file_sha256_hex's output.
  const std::string expected = lower_ascii(*sums.sha256);
  auto verify = [url, staging, cache, expected]() -> Result<> {
    std::error_code error;
    // A staged file that can't be read hashes to nullopt, so it counts as a mismatch and is
    // removed as well.
    if (file_sha256_hex(staging) != expected) {
      std::filesystem::remove(staging, error);
      return std::unexpected("Downloaded file is corrupted (checksum mismatch): " + url);
    }
    std::filesystem::rename(staging, cache, error);
    if (error) return std::unexpected(error.message());
    return {};
  };
  // Hashing and renaming run through run_blocking, like the folder creation in the run.
  auto verified = co_await run_blocking(std::move(verify));
  co_return verified;
}

// Shared context for the per-type installers: download() saves to `cache` and logs under
// server_id. Installers take it by const reference for one install only.
struct Install {
  App& app;
  std::string server_id;
  Path cache;
  std::string server_type;

  // Checksums are passed named: g++ 12 destroys a braced temporary inside co_await twice.
  Task<Result<ServerLaunchTarget>> download(std::string url, Checksums sums) const {
    emit_server_log(app, server_id, "[Korvanta] Downloading " + server_type + " server...");
    if (auto done = co_await download_checked(std::move(url), cache, std::move(sums), server_log_sink(app, server_id));
        !done)
      co_return std::unexpected(done.error());
    // Success is always a Jar target at the cache path.
    co_return ServerLaunchTarget{ServerLaunchTarget::Kind::Jar, cache};
  }
};

// Uses the URL and SHA-1 already read from the version file instead of asking another service; an
// empty sha1 means no check.
Task<Result<ServerLaunchTarget>> install_vanilla(const Install& install, ServerDownload download) {
  emit_server_log(install.app, install.server_id, "[Korvanta] Downloading vanilla server " + kVersion + "...");
  std::optional<std::string> sha1;
  if (!download.sha1.empty()) sha1 = download.sha1;
  if (auto done = co_await download_file(download.url, install.cache, sha1,
                                         server_log_sink(install.app, install.server_id));
      !done)
    co_return std::unexpected(done.error());
  co_return ServerLaunchTarget{ServerLaunchTarget::Kind::Jar, install.cache};
}

// Shared by paper, folia and the proxy type: the first build of the list is taken, with its
// SHA-256 when given.
Task<Result<ServerLaunchTarget>> install_paper_build(const Install& install, std::string project, std::string version) {
  auto build = co_await paper_fill_download(project, version);
  if (!build) co_return std::unexpected(build.error());
  Checksums sums{.sha256 = build->sha256};
  co_return co_await install.download(build->url, std::move(sums));
}

// The project's versions object maps group names to version lists; the highest release found there
// selects the build list.
Task<Result<ServerLaunchTarget>> install_paper_proxy(const Install& install) {
  const std::string project(kPaperProxyProject);
  auto answer = co_await get_json(endpoint("papermc") + "/v3/projects/" + project);
  if (!answer) co_return std::unexpected(answer.error());
  const Json* versions = member_path(*answer, {"versions"});
  auto picked = versions ? pick_latest_release(*versions) : std::nullopt;
  if (!picked) co_return std::unexpected(std::string("Couldn't find a stable Korvanta release."));
  co_return co_await install_paper_build(install, project, *picked);
}

// The chosen build's number and file name form the download URL under the same builds address.
Task<Result<ServerLaunchTarget>> install_leaf(const Install& install) {
  const std::string builds_url = endpoint("leaf") + "/v2/projects/leaf/versions/" + kVersion + "/builds";
  auto answer = co_await get_json(builds_url);
  if (!answer) co_return std::unexpected(answer.error());
  auto url = leaf_download_url(*answer, builds_url);
  if (!url) co_return std::unexpected(url.error());
  Checksums sums{.sha256 = leaf_download_sha256(*answer)};
  co_return co_await install.download(*url, std::move(sums));
}

// Two lookups, first the loader version for this game version and then the installer version; the
// jar URL is base/L/I/server/jar, with no hash to check.
Task<Result<ServerLaunchTarget>> install_fabric(const Install& install) {
  const std::string base = endpoint("fabric_meta") + "/v2/versions/loader/" + kVersion;
  auto loaders = co_await get_json(base);
  if (!loaders) co_return std::unexpected(loaders.error());
  auto loader = fabric_loader_version(*loaders);
  if (!loader) co_return std::unexpected(loader.error());
  auto installers = co_await get_json(endpoint("fabric_meta") + "/v2/versions/installer");
  if (!installers) co_return std::unexpected(installers.error());
  auto installer = fabric_installer_version(*installers);
  if (!installer) co_return std::unexpected(installer.error());
  co_return co_await install.download(base + "/" + *loader + "/" + *installer + "/server/jar", Checksums());
}

// The first request asks for at most one version tagged with the game version, and the second
// fetches that build's assets, from which the universal jar and its SHA-1 are taken.
Task<Result<ServerLaunchTarget>> install_sponge(const Install& install) {
  const std::string versions_url =
      endpoint("sponge") + "/v2/groups/org.spongepowered/artifacts/spongevanilla/versions";
  auto versions = co_await get_json(versions_url + "?tags=minecraft:" + kVersion + "&limit=1");
  if (!versions) co_return std::unexpected(versions.error());
  auto build = sponge_build_name(*versions);
  if (!build) co_return std::unexpected(build.error());
  auto version = co_await get_json(versions_url + "/" + *build);
  if (!version) co_return std::unexpected(version.error());
  auto asset = sponge_universal_jar(*version);
  if (!asset) co_return std::unexpected(asset.error());
  Checksums sums{.sha1 = asset->sha1};
  co_return co_await install.download(asset->url, std::move(sums));
}

}  // namespace

// Refuses empty text, "." and "..", control characters, space, both slashes, and ?, # and %. This
// lets the text be appended as one path segment without escaping and without changing which path
// is addressed; other bytes, including non-ASCII ones, pass.
bool is_url_segment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7f || c == ' ' || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%';
  });
}

// Only lower-case ASCII letters, digits, dash and underscore pass, with no dot or slash, so the
// name dropped into the cache file name stays one file in the server folder.
bool is_plain_type_name(std::string_view server_type) {
  return !server_type.empty() && std::all_of(server_type.begin(), server_type.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Example: type paper gives server-paper-<game version>.jar in the folder. Because the version is
// in the name, a new game version fetches a new jar instead of reusing the old one.
Path server_cache_file(const Path& server_dir, std::string_view server_type) {
  return server_dir / ("server-" + std::string(server_type) + "-" + kVersion + ".jar");
}

std::string unsupported_type_text(std::string_view server_type) {
  return "\"" + std::string(server_type) + "\" servers aren't supported for " + kVersion + ".";
}

// Splits on every dot and converts each piece with next_version_part, so the result has one more
// element than there are dots. Example: "3.3.0" gives {3,3,0} and "1.x" gives {1,0}.
std::vector<std::uint32_t> parse_version_parts(std::string_view text) {
  std::vector<std::uint32_t> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(next_version_part(text.substr(0, dot)));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Group names are visited in sorted order, so ties resolve the same way whatever order the object
// iterates in. Strings containing SNAPSHOT or unusable as a path segment are skipped, and nullopt
// means nothing qualified.
std::optional<std::string> pick_latest_release(const Json& versions) {
  if (!versions.is_object()) return std::nullopt;
  std::vector<const std::string*> names;
  for (const auto& [name, _] : versions.items()) names.push_back(&name);
  std::sort(names.begin(), names.end(), [](const auto* a, const auto* b) { return *a < *b; });

  std::optional<std::string> pick;
  std::vector<std::uint32_t> pick_key;
  for (const auto* name : names) {
    const Json& list = versions.at(*name);
    if (!list.is_array()) continue;
    for (const auto& candidate : list) {
      if (!candidate.is_string()) continue;
      const auto& text = candidate.get_ref<const std::string&>();
      if (text.find("SNAPSHOT") != std::string::npos || !is_url_segment(text)) continue;
      auto key = parse_version_parts(text);
      // Lexicographic order of the keys is the version order; equal keys let the later one win.
      if (pick && key < pick_key) continue;
      pick = text;
      pick_key = std::move(key);
    }
  }
  return pick;
}

// Only the first element of the builds array is used; its URL is required, and a missing SHA-256
// leaves the download unchecked by hash.
Result<PaperBuild> paper_first_build(const Json& builds, std::string_view project, std::string_view version) {
  std::optional<std::string> url;
  if (builds.is_array() && !builds.empty()) url = string_at(builds.front(), {"downloads", "server:default", "url"});
  if (!url)
    return std::unexpected(std::string(project) + " has no builds for " + std::string(version) + " yet.");
  return PaperBuild{*url, string_at(builds.front(), {"downloads", "server:default", "checksums", "sha256"})};
}

namespace {

// The last element of the builds array is the one used.
const Json* last_leaf_build(const Json& answer) {
  const Json* builds = member_path(answer, {"builds"});
  if (!builds || !builds->is_array() || builds->empty()) return nullptr;
  return &builds->back();
}

}  // namespace

Result<std::string> leaf_download_url(const Json& answer, std::string_view builds_url) {
  const Json* last = last_leaf_build(answer);
  if (!last) return std::unexpected(std::string("Leaf has no builds for this version yet."));
  const Json* build = member_path(*last, {"build"});
  const auto name = string_at(*last, {"downloads", "primary", "name"});
  // The build must be a non-negative integer so the uint64 read below keeps its value; a float
  // such as 5.0 or a string is refused.
  const bool whole = build && (build->is_number_unsigned() || (build->is_number_integer() && build->get<std::int64_t>() >= 0));
  // The name becomes part of the address: it must stay one path segment.
  if (!whole || !name || !is_url_segment(*name))
    return std::unexpected(std::string("Unexpected Leaf response."));
  // Example: build 42 with name leaf.jar gives <builds_url>/42/downloads/leaf.jar.
  return std::string(builds_url) + "/" + std::to_string(build->get<std::uint64_t>()) + "/downloads/" + *name;
}

// Read from the same last build as the URL, so the hash belongs to that file.
std::optional<std::string> leaf_download_sha256(const Json& answer) {
  const Json* last = last_leaf_build(answer);
  return last ? string_at(*last, {"downloads", "primary", "sha256"}) : std::nullopt;
}

Result<std::string> fabric_loader_version(const Json& loaders) {
  // Here the stable flag sits under each element's loader object, unlike the installer list where
  // it is at top level.
  const Json* chosen = first_stable_or_first(loaders, {"loader", "stable"});
  auto version = chosen ? string_at(*chosen, {"loader", "version"}) : std::nullopt;
  if (!version || !is_url_segment(*version)) return std::unexpected(std::string("Fabric has no loader for this version yet."));
  return *version;
}

Result<std::string> fabric_installer_version(const Json& installers) {
  const Json* chosen = first_stable_or_first(installers, {"stable"});
  auto version = chosen ? string_at(*chosen, {"version"}) : std::nullopt;
  if (!version || !is_url_segment(*version)) return std::unexpected(std::string("Couldn't find the Fabric installer."));
  return *version;
}

// Takes the smallest artifact key by plain string comparison, not version order: "1.21-13" sorts
// before "1.21-9". The key later becomes a path segment, so it is checked.
Result<std::string> sponge_build_name(const Json& versions) {
  const Json* artifacts = member_path(versions, {"artifacts"});
  if (!artifacts || !artifacts->is_object() || artifacts->empty())
    return std::unexpected(std::string("SpongeVanilla has no build for this version yet."));
  std::string first = artifacts->begin().key();
  for (const auto& [name, _] : artifacts->items()) first = std::min(first, name);
  if (!is_url_segment(first)) return std::unexpected(std::string("SpongeVanilla has no build for this version yet."));
  return first;
}

// Takes the first asset whose classifier is universal and extension is jar. If that asset has no
// downloadUrl the search stops there, and an empty sha1 becomes none so no check against an empty
// hash is asked for.
Result<SpongeAsset> sponge_universal_jar(const Json& version) {
  const Json* assets = member_path(version, {"assets"});
  if (assets && assets->is_array()) {
    for (const auto& asset : *assets) {
      if (string_at(asset, {"classifier"}) != "universal" || string_at(asset, {"extension"}) != "jar") continue;
      auto url = string_at(asset, {"downloadUrl"});
      if (!url) break;
      auto sha1 = string_at(asset, {"sha1"});
      if (sha1 && sha1->empty()) sha1.reset();
      return SpongeAsset{*url, sha1};
    }
  }
  return std::unexpected(std::string("Couldn't find the SpongeVanilla download."));
}

// Fetches the builds of one project version and lets paper_first_build choose.
Task<Result<PaperBuild>> paper_fill_download(std::string project, std::string version) {
  auto builds = co_await get_json(endpoint("papermc") + "/v3/projects/" + project + "/versions/" + version + "/builds");
  if (!builds) co_return std::unexpected(builds.error());
  co_return paper_first_build(*builds, project, version);
}

Task<Result<ServerLaunchTarget>> install_server_jar(App& app, std::string server_id, Path server_dir,
                                                    std::string server_type, std::string java,
                                                    ServerDownload download) {
  // Any other text could name a file outside the folder; it is refused before any file is looked at.
  if (!is_plain_type_name(server_type)) co_return std::unexpected(unsupported_type_text(server_type));
  const Path cache = server_cache_file(server_dir, server_type);
  // An existing cache file is used as is, so each type is downloaded once per server and game
  // version.
  if (co_await file_exists(cache)) co_return ServerLaunchTarget{ServerLaunchTarget::Kind::Jar, cache};

  const Install install{app, server_id, cache, server_type};
  if (server_type == "vanilla") co_return co_await install_vanilla(install, std::move(download));
  if (server_type == "paper" || server_type == "folia")
    co_return co_await install_paper_build(install, server_type, kVersion);
  if (server_type == "korvanta") co_return co_await install_paper_proxy(install);
  // purpur and bungeecord fetch a fixed latest-build address with no checksum.
  if (server_type == "purpur")
    co_return co_await install.download(endpoint("purpur") + "/v2/purpur/" + kVersion + "/latest/download", Checksums());
  if (server_type == "leaf") co_return co_await install_leaf(install);
  if (server_type == "fabric") co_return co_await install_fabric(install);
  if (server_type == "sponge") co_return co_await install_sponge(install);
  if (server_type == "bungeecord")
    co_return co_await install.download(endpoint("bungeecord") +
                                        "/job/BungeeCord/lastSuccessfulBuild/artifact/bootstrap/target/BungeeCord.jar",
                                        Checksums());
  // The remaining types build their server by running an installer tool with the Java found
  // earlier, so they get the folder and Java path instead of the cache file.
  const ToolInstall tools{app, server_id, server_dir, std::move(java)};
  if (server_type == "spigot") co_return co_await install_spigot(tools);
  if (server_type == "quilt") co_return co_await install_quilt(tools);
  if (server_type == "forge") co_return co_await install_forge(tools);
  if (server_type == "neoforge") co_return co_await install_neoforge(tools);
  // A plainly named but unknown type gets the same text as a refused name.
  co_return std::unexpected(unsupported_type_text(server_type));
}

}  // namespace korvanta
