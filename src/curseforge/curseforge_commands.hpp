#pragma once
// The CurseForge search the page cannot make itself: its API key travels in a request header.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/command.hpp"

namespace korvanta {

struct CurseForgeSearch {
  std::string query;
  std::uint32_t class_id = 0;
  std::optional<std::uint32_t> mod_loader;
  std::string game_version;
  std::uint32_t index = 0;
  std::uint32_t page_size = 0;
};

// The query pairs of /v1/mods/search, in the order the service is asked.
std::vector<std::pair<std::string, std::string>> curseforge_search_pairs(const CurseForgeSearch& search);

void add_curseforge_commands(CommandTable& commands);

}  // namespace korvanta
