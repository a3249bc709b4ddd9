/*
 * Resolves one ContentItem to a downloadable file for kGameVersion. lookup_content dispatches on
 * the item's source. The Modrinth path fetches the project's versions, filtered by game version
 * and, for mods, by loader, and takes the first one. The CurseForge path sends the configured API
 * key as a header and asks for a single file. Both pass the file name through safe_file_name, take
 * a SHA-1 when one is offered, and turn required dependencies into ContentItems keyed
 * "modrinth:<id>" or "curseforge:<id>"; content sync pushes these as further work.
 */
#include "game/content_lookup.hpp"

#include "common/app.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/json_body.hpp"
#include "common/url_encoding.hpp"
#include "game/content_files.hpp"
#include "game/json_lookup.hpp"

namespace korvanta {

namespace {

// The key without its source prefix (the whole key when it lacks one).
std::string_view key_without(std::string_view key, std::string_view prefix) {
  // "modrinth:abc" with prefix "modrinth:" gives "abc". A key without the prefix is returned
  // unchanged.
  if (key.starts_with(prefix)) key.remove_prefix(prefix.size());
  return key;
}

// A JSON array of texts, as Modrinth's query values take them, percent-encoded.
std::string encoded_json_array(std::initializer_list<std::string_view> texts) {
  // {"fabric"} becomes the compact array ["fabric"], which is then percent-encoded for use as a
  // query value.
  Json array = Json::array();
  for (const std::string_view text : texts) array.push_back(std::string(text));
  return percent_encode(to_compact_json(array));
}

// Rejects missing, non-integer and negative values. Unsigned values are read directly, so numbers
// above the int64 range are kept.
std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto number = value->get<std::int64_t>();
  if (number < 0) return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

bool is_integer(const Json* value, std::int64_t wanted) {
  return value && value->is_number_integer() && value->get<std::int64_t>() == wanted;
}

ContentItem required_mod(std::string key, std::string source) {
  return ContentItem{std::move(key), std::move(source), "mod", true};
}

Result<std::string> checked_file_name(const Json& file, const char* key) {
  // A missing key becomes "", which safe_file_name rejects, so absent and unacceptable names give
  // the same error.
  auto name = safe_file_name(json_string_at(file, key).value_or(""));
  if (!name) return std::unexpected(std::string("bad file name"));
  return std::move(*name);
}

// The file a Modrinth version offers: its first primary file, else its first file.
const Json* modrinth_primary_file(const Json& files) {
  // Precondition: `files` is a non-empty array, which lookup_modrinth checks, so front() always
  // has an element.
  for (const Json& file : files) {
    const Json* primary = json_member(file, "primary");
    if (primary && primary->is_boolean() && primary->get<bool>()) return &file;
  }
  return &files.front();
}

Task<Result<ContentDownload>> lookup_modrinth(const ContentItem& item, const LaunchConfig& config) {
  const std::string url =
      endpoint("modrinth") + modrinth_versions_path(key_without(item.id, "modrinth:"), item.kind, config.loader);
  auto versions = co_await get_json(url);
  if (!versions) co_return std::unexpected(versions.error());
  if (!versions->is_array() || versions->empty())
    co_return std::unexpected("no " + std::string(kGameVersion) + " version for this loader");
  // The first version in the reply is taken, in the order the service returns them.
  const Json& version = versions->front();

  const Json* files = json_member(version, "files");
  // A version must offer at least one file; modrinth_primary_file depends on this.
  if (!files || !files->is_array() || files->empty()) co_return std::unexpected(std::string("no files"));
  const Json& file = *modrinth_primary_file(*files);

  ContentDownload download;
  const Json* dependencies = json_member(version, "dependencies");
  if (dependencies) download.dependencies = modrinth_required_deps(*dependencies);
  auto file_url = json_string_at(file, "url");
  if (!file_url) co_return std::unexpected(std::string("no download url"));
  download.url = std::move(*file_url);
  auto name = checked_file_name(file, "filename");
  if (!name) co_return std::unexpected(name.error());
  download.file_name = std::move(*name);
  // Stays empty when the file lists no "sha1" hash.
  download.sha1 = json_string_at(file, "hashes", "sha1");
  co_return download;
}

Task<Result<Json>> curseforge_files(const ContentItem& item, const LaunchConfig& config) {
  HttpRequest request;
  request.url =
      endpoint("curseforge") + curseforge_files_path(key_without(item.id, "curseforge:"), item.kind, config.loader);
  request.headers = {{"x-api-key", config.curseforge_key}, {"Accept", "application/json"}};
  // The request is moved into send, so the URL is copied first for the error text.
  const std::string url = request.url;
  auto response = co_await shared_http_client().send(std::move(request));
  if (!response) co_return std::unexpected(response.error());
  // Any 4xx or 5xx status becomes an error naming the status and URL. Every other status has its
  // body parsed as JSON.
  if (response->status >= 400 && response->status <= 599)
    co_return std::unexpected(http_status_text(response->status, url));
  co_return parse_json_body(response->body);
}

Task<Result<ContentDownload>> lookup_curseforge(const ContentItem& item, const LaunchConfig& config) {
  // An empty key fails before any request is sent.
  if (config.curseforge_key.empty()) co_return std::unexpected(std::string("needs a CurseForge API key"));
  auto reply = co_await curseforge_files(item, config);
  if (!reply) co_return std::unexpected(reply.error());
  const Json* data = json_member(*reply, "data");
  if (!data || !data->is_array() || data->empty())
    co_return std::unexpected("no " + std::string(kGameVersion) + " file for this loader");
  const Json& file = data->front();

  ContentDownload download;
  auto file_url = json_string_at(file, "downloadUrl");
  // A file with no downloadUrl is reported as one the author keeps inside the CurseForge app.
  if (!file_url)
    co_return std::unexpected(std::string("the author doesn't allow downloads outside the CurseForge app"));
  download.url = std::move(*file_url);
  if (const Json* hashes = json_member(file, "hashes"); hashes && hashes->is_array()) {
    for (const Json& hash : *hashes) {
      // The first hash whose "algo" is the integer 1 is stored as the SHA-1. Other hashes are
      // ignored.
      if (!is_integer(json_member(hash, "algo"), 1)) continue;
      download.sha1 = json_string_at(hash, "value");
      break;
    }
  }
  const Json* dependencies = json_member(file, "dependencies");
  if (dependencies) download.dependencies = curseforge_required_deps(*dependencies);
  auto name = checked_file_name(file, "fileName");
  if (!name) co_return std::unexpected(name.error());
  download.file_name = std::move(*name);
  co_return download;
}

}  // namespace

std::string modrinth_versions_path(std::string_view project_id, std::string_view kind, std::string_view loader) {
  std::string path =
      "/v2/project/" + path_segment(project_id) + "/version?game_versions=" + encoded_json_array({kGameVersion});
  if (kind == "mod") {
    path += "&loaders=";
    // Quilt runs Fabric mods as well.
    path += loader == "quilt" ? encoded_json_array({"quilt", "fabric"}) : encoded_json_array({loader});
  }
  return path;
}

std::string curseforge_files_path(std::string_view mod_id, std::string_view kind, std::string_view loader) {
  std::string path =
      "/v1/mods/" + path_segment(mod_id) + "/files?gameVersion=" + percent_encode(kGameVersion) + "&pageSize=1";
  if (kind != "mod") return path;
  static const std::pair<std::string_view, std::string_view> loader_types[] = {
      {"forge", "1"}, {"fabric", "4"}, {"quilt", "5"}, {"neoforge", "6"}};
  // A loader missing from the table, such as "vanilla", adds no modLoaderType, so files are not
  // filtered by loader.
  for (const auto& [name, type] : loader_types)
    if (name == loader) path += "&modLoaderType=" + std::string(type);
  return path;
}

std::vector<ContentItem> modrinth_required_deps(const Json& dependencies) {
  std::vector<ContentItem> items;
  if (!dependencies.is_array()) return items;
  for (const Json& dependency : dependencies) {
    // Only entries with dependency_type "required" count. One without a project_id is skipped.
    if (json_string_at(dependency, "dependency_type") != "required") continue;
    auto project = json_string_at(dependency, "project_id");
    if (project) items.push_back(required_mod("modrinth:" + *project, "modrinth"));
  }
  return items;
}

std::vector<ContentItem> curseforge_required_deps(const Json& dependencies) {
  std::vector<ContentItem> items;
  if (!dependencies.is_array()) return items;
  for (const Json& dependency : dependencies) {
    // Only entries whose relationType is the integer 3 are kept. A missing, negative or
    // non-integer modId drops the entry.
    if (!is_integer(json_member(dependency, "relationType"), 3)) continue;
    auto mod = non_negative_integer(json_member(dependency, "modId"));
    if (mod) items.push_back(required_mod("curseforge:" + std::to_string(*mod), "curseforge"));
  }
  return items;
}

// The item is taken by value so the coroutine owns it across its suspensions. A source other than
// the two known ones fails without a request.
Task<Result<ContentDownload>> lookup_content(ContentItem item, const LaunchConfig& config) {
  if (item.source == "modrinth") co_return co_await lookup_modrinth(item, config);
  if (item.source == "curseforge") co_return co_await lookup_curseforge(item, config);
  co_return std::unexpected("unknown source " + item.source);
}

}  // namespace korvanta
