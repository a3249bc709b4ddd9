/*
 * Chooses a loader build for kGameVersion from a Forge promotions listing or a NeoForge version
 * list; either returns none when the listing lacks the expected members.
 */
#include "game/loader_builds.hpp"

#include "common/app.hpp"
#include "game/json_lookup.hpp"

namespace korvanta {

std::optional<std::string> pick_forge_version(const Json& promotions) {
  const Json* promos = json_member(promotions, "promos");
  if (!promos) return std::nullopt;
  // The recommended key is tried first, so it wins over latest when both exist.
  for (const char* kind : {"-recommended", "-latest"}) {
    const std::string key = std::string(kGameVersion) + kind;
    if (auto version = json_string_at(*promos, key.c_str())) return version;
  }
  return std::nullopt;
}

std::optional<std::string> pick_neoforge_version(const Json& version_list, bool (*usable)(std::string_view)) {
  const Json* versions = json_member(version_list, "versions");
  if (!versions || !versions->is_array()) return std::nullopt;
  // The dot belongs to the prefix: 26.30.x is not a build of 26.3.
  const std::string prefix = std::string(kGameVersion) + ".";
  std::optional<std::string> last;
  for (const Json& version : *versions) {
    if (!version.is_string()) continue;
    const auto& text = version.get_ref<const std::string&>();
    // Later matches overwrite earlier ones, so the last usable entry in list order is returned; a
    // null usable accepts every prefixed entry.
    if (text.starts_with(prefix) && (!usable || usable(text))) last = text;
  }
  return last;
}

}  // namespace korvanta
