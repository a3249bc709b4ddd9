#pragma once
// Finding the file of one content item on Modrinth or CurseForge for the game version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "game/launch_config.hpp"

namespace korvanta {

struct ContentDownload {
  std::string url;
  std::string file_name;  // already checked by safe_file_name
  std::optional<std::string> sha1;
  std::vector<ContentItem> dependencies;  // required ones only, in the service's order
};

// The request path below the Modrinth API for an item's versions.
std::string modrinth_versions_path(std::string_view project_id, std::string_view kind, std::string_view loader);
// The request path below the CurseForge API for an item's newest file.
std::string curseforge_files_path(std::string_view mod_id, std::string_view kind, std::string_view loader);

std::vector<ContentItem> modrinth_required_deps(const Json& dependencies);
std::vector<ContentItem> curseforge_required_deps(const Json& dependencies);

// The file to download for the item; the failure is the reason shown after the item's key.
Task<Result<ContentDownload>> lookup_content(ContentItem item, const LaunchConfig& config);

}  // namespace korvanta
