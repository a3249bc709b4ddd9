#pragma once
// Reading the game's version file and a mod loader's profile: platform rules, arguments, the
// merge of a profile over the vanilla file and the selection of the libraries to put in place.
// Pure functions: what does not fit is skipped. The checks at the end refuse names that would
// lead outside the game folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/paths.hpp"

namespace korvanta {

// The platform that version files see; every optional feature is off.
inline constexpr std::string_view kRulesOsName = "linux";
inline constexpr std::string_view kRulesArch = "x86_64";

struct LibraryEntry {
  std::string key;   // group:artifact[:classifier]
  std::string path;  // relative, '/'-separated
  std::string url;   // empty: must already be present
  std::optional<std::string> sha1;

  bool operator==(const LibraryEntry&) const = default;
};

bool rules_allow(const Json& rules);
void collect_arguments(const Json& arguments, std::vector<std::string>& out);
std::optional<std::string> maven_path(std::string_view name);
std::string library_key(std::string_view name);
Json merge_version_json(const Json& vanilla, const Json& profile);
// `library_base` is the default repository of libraries without their own `url`.
std::vector<LibraryEntry> select_libraries(const Json& merged, std::string_view library_base);

// The Java major version a version file asks for: javaVersion.majorVersion (its low 32 bits), else 21.
std::uint32_t required_java_major(const Json& version);

// A relative '/'-separated path that stays below its folder: no empty, "." or ".." parts, no
// backslash, no control characters.
bool is_safe_relative_path(std::string_view path);
// One file or folder name: a safe relative path without '/'.
bool is_safe_file_name(std::string_view name);

// Library paths and the version id end up in ':'-separated Java paths, so they refuse ':' as well.
Result<> check_library_paths(const std::vector<LibraryEntry>& libraries);
Result<> check_version_id(std::string_view id);
Result<> check_asset_index_id(std::string_view id);
Result<> check_logging_file_id(std::string_view id);
// An object lies at objects/{first two bytes}/{hash}: a hash that would put it elsewhere (a '/',
// a ".." prefix, a NUL that cuts the name) is refused; any other text is a hash.
Result<> check_asset_hash(std::string_view hash);

}  // namespace korvanta
