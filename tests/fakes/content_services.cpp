/*
 * Builds records in the shapes the Modrinth and CurseForge APIs reply with, and registers GET
 * routes on the fake server that serve them, so a test can describe a project or mod and its files
 * in one call. Builders that take FakeServices also serve each file's bytes and put the fake's URL
 * into the record. The hashes are computed from the same bytes, so a download can be checked
 * against them. CurseForge files are served under their raw names through a prefix route that
 * percent-decodes the request path before matching, and add_content_routes installs a default
 * search reply.
 */
#include "content_services.hpp"

#include <openssl/evp.h>

#include <memory>

#include "default_routes.hpp"
#include "fake_services.hpp"

namespace korvanta::fakes {

namespace {

// Hashes with EVP_Digest and writes each digest byte as two lower-case hex digits, high nibble
// first, so 64 bytes give 128 characters.
std::string sha512_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += digits[digest[i] >> 4], hex += digits[digest[i] & 15];
  return hex;
}

// Serves the bytes at a path of the service and returns their full URL.
std::string serve_file(FakeServices& fakes, const std::string& service, const std::string& path,
                       const std::string& bytes) {
  fakes.on("GET", service, path, Reply::bytes(bytes));
  return fakes.base_url(service) + path;
}

// Gives -1 for a non-hex character, so percent_decoded can leave a malformed escape as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A request path as a web server reads it: every "%XX" escape decoded.
std::string percent_decoded(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// Serves the bytes under the file's own name, as CurseForge's CDN does, and returns the URL the
// API gives for it: the name written as is, blanks and all. A request must escape what a URL
// cannot hold; the fake reads the name back like a web server.
std::string serve_named_file(FakeServices& fakes, std::uint64_t file_id, const std::string& file_name,
                             const std::string& bytes) {
  // The folder splits the file id into thousands and remainder: 3944680 gives "/files/3944/680/".
  const std::string folder = "/files/" + std::to_string(file_id / 1000) + "/" + std::to_string(file_id % 1000) + "/";
  // The prefix route catches any name in the folder and answers with the bytes only when the
  // decoded rest equals the file name, otherwise 404. The lambda holds its own copies of the
  // folder, name and bytes.
  fakes.on_prefix("GET", "curseforge", folder, [folder, file_name, bytes](const LoggedRequest& request) {
    const bool named = percent_decoded(request.path_only().substr(folder.size())) == file_name;
    return named ? Reply::bytes(bytes) : Reply::status_only(404);
  });
  return fakes.base_url("curseforge") + folder + file_name;
}

}  // namespace

Json modrinth_dependency(const Json& project_id, const std::string& type) {
  return {{"version_id", nullptr}, {"project_id", project_id}, {"file_name", nullptr}, {"dependency_type", type}};
}

Json modrinth_version(FakeServices& fakes, const std::string& project_id, const std::vector<ModrinthFile>& files,
                      const Json& dependencies) {
  // The version id is derived from the project, so each project has one version id, "v-<project>".
  const std::string version_id = "v-" + project_id;
  Json listed = Json::array();
  for (const ModrinthFile& file : files) {
    Json entry = {{"hashes", {{"sha512", sha512_hex(file.bytes)}, {"sha1", sha1_hex(file.bytes)}}},
                  {"url", nullptr},
                  {"filename", file.filename},
                  {"primary", file.primary},
                  {"size", file.bytes.size()},
                  {"file_type", nullptr}};
    // Each file is served at its index in the list, taken before the push. The second file of
    // "abc" is at /data/abc/versions/v-abc/1. Files without a URL keep a null url.
    if (file.with_url)
      entry["url"] = serve_file(fakes, "modrinth",
                                "/data/" + project_id + "/versions/" + version_id + "/" + std::to_string(listed.size()),
                                file.bytes);
    listed.push_back(std::move(entry));
  }
  return {{"name", project_id + " 1.0.0"},
          {"version_number", "1.0.0"},
          {"changelog", ""},
          {"dependencies", dependencies},
          {"game_versions", {"26.3"}},
          {"version_type", "release"},
          {"loaders", {"fabric"}},
          {"featured", true},
          {"status", "listed"},
          {"requested_status", nullptr},
          {"id", version_id},
          {"project_id", project_id},
          {"author_id", "author"},
          {"date_published", "2026-01-01T00:00:00Z"},
          {"downloads", 10},
          {"changelog_url", nullptr},
          {"files", std::move(listed)}};
}

void serve_modrinth_versions(FakeServices& fakes, const std::string& project_id, const Json& versions) {
  fakes.on("GET", "modrinth", "/v2/project/" + project_id + "/version", Reply::json(versions));
}

void serve_modrinth_project(FakeServices& fakes, const std::string& project_id, const std::string& filename,
                            const std::string& bytes, const Json& dependencies) {
  // Wraps one file in one version and serves it as the project's whole version list.
  const Json version = modrinth_version(fakes, project_id, {{filename, bytes}}, dependencies);
  serve_modrinth_versions(fakes, project_id, Json::array({version}));
}

Json curseforge_dependency(const Json& mod_id, int relation_type) {
  return {{"modId", mod_id}, {"relationType", relation_type}};
}

Json curseforge_file(FakeServices& fakes, std::uint64_t mod_id, const std::string& file_name, const std::string& bytes,
                     const Json& dependencies, bool downloadable) {
  // The file id is tied to the mod: mod 394468 has file 3944680, served under /files/3944/680/.
  const std::uint64_t file_id = mod_id * 10;
  Json download_url = nullptr;
  // A file that is not downloadable keeps a null downloadUrl and no bytes are served for it.
  if (downloadable) download_url = serve_named_file(fakes, file_id, file_name, bytes);
  return {{"id", file_id},
          {"gameId", 432},
          {"modId", mod_id},
          {"isAvailable", true},
          {"displayName", file_name},
          {"fileName", file_name},
          {"releaseType", 1},
          {"fileStatus", 4},
          {"hashes", {{{"value", sha1_hex(bytes)}, {"algo", 1}}, {{"value", "0123456789abcdef"}, {"algo", 2}}}},
          {"fileDate", "2026-01-01T00:00:00Z"},
          {"fileLength", bytes.size()},
          {"downloadCount", 10},
          {"downloadUrl", download_url},
          {"gameVersions", {"26.3", "Fabric"}},
          {"sortableGameVersions", Json::array()},
          {"dependencies", dependencies},
          {"fileFingerprint", 12345},
          {"modules", Json::array()}};
}

// The pagination mirrors the data: index 0, with page size, result count and total all equal to
// the number of entries, so two mods give 2.
Json curseforge_list(const Json& data) {
  return {{"data", data},
          {"pagination",
           {{"index", 0}, {"pageSize", data.size()}, {"resultCount", data.size()}, {"totalCount", data.size()}}}};
}

void serve_curseforge_files(FakeServices& fakes, std::uint64_t mod_id, const Json& files) {
  fakes.on("GET", "curseforge", "/v1/mods/" + std::to_string(mod_id) + "/files", Reply::json(curseforge_list(files)));
}

void serve_curseforge_mod(FakeServices& fakes, std::uint64_t mod_id, const std::string& file_name,
                          const std::string& bytes, const Json& dependencies) {
  // Serves the mod's file list holding the single file built for it.
  serve_curseforge_files(fakes, mod_id, Json::array({curseforge_file(fakes, mod_id, file_name, bytes, dependencies)}));
}

Json curseforge_mod(std::uint64_t id, const std::string& name) {
  // The slug is derived from the id, such as "mod-394468", and every other field is fixed.
  return {{"id", id},
          {"gameId", 432},
          {"name", name},
          {"slug", "mod-" + std::to_string(id)},
          {"summary", name + " does things"},
          {"downloadCount", 100},
          {"classId", 6},
          {"authors", {{{"id", 1}, {"name", "author"}}}},
          {"logo", {{"thumbnailUrl", "https://media.forgecdn.net/avatars/1.png"}}},
          {"dateModified", "2026-01-01T00:00:00Z"}};
}

void add_content_routes(FakeServices& fakes) {
  // The default search reply lists two mods. A test can register its own reply for the route.
  fakes.on("GET", "curseforge", "/v1/mods/search",
           Reply::json(curseforge_list(Json::array({curseforge_mod(394468, "Sodium"), curseforge_mod(238222, "JEI")}))));
}

}  // namespace korvanta::fakes
