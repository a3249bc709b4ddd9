#pragma once
// The launch request the page sends with `game_launch`, and its content items.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/paths.hpp"

namespace korvanta {

struct ContentItem {
  std::string id;      // "modrinth:<project>" or "curseforge:<number>"
  std::string source;  // "modrinth" or "curseforge"
  std::string kind;    // "mod", "resourcepack" or "shader"
  bool enabled = false;

  static std::expected<ContentItem, std::string> from_json(const Json& value);
};

struct LaunchConfig {
  std::string instance_id;
  std::string loader;
  std::uint32_t memory_mb = 0;
  std::string java_path;
  std::string jvm_args;
  std::vector<ContentItem> content;
  std::string curseforge_key;

  static std::expected<LaunchConfig, std::string> from_json(const Json& value);
};

}  // namespace korvanta
