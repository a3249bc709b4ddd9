#pragma once
// Reading which Forge and NeoForge build belongs to the game version from their services' lists;
// the game launch and the server host each check the pick their own way.

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace korvanta {

// The Forge build promoted for the game version: "-recommended", else "-latest".
std::optional<std::string> pick_forge_version(const Json& promotions);

// The last NeoForge version of the game version (it starts with the game version and a dot) that
// `usable` accepts; with no `usable`, the last one.
std::optional<std::string> pick_neoforge_version(const Json& version_list,
                                                 bool (*usable)(std::string_view) = nullptr);

}  // namespace korvanta
