#pragma once
// The files content synchronisation places in an instance, the names it accepts for them and the
// manifest (".korvanta/content.json") that remembers which files are its own.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/paths.hpp"

namespace korvanta {

struct ManagedFile {
  std::string folder;  // "mods", "resourcepacks" or "shaderpacks"
  std::string file;    // a single name inside that folder

  static std::expected<ManagedFile, std::string> from_json(const Json& value);
};

struct ManifestEntry {
  ManagedFile placed;
  // The keys of the required dependencies its lookup named, in the service's order: content that
  // is present is not looked up again, so this is how a later run knows what it must keep or place.
  std::vector<std::string> dependencies;
};

// Content key -> entry.
using ContentManifest = std::map<std::string, ManifestEntry>;

// The trimmed name, or none for a name that is empty, ".", "..", or holds '/', '\', ':' or a
// control character.
std::optional<std::string> safe_file_name(std::string_view name);

// "shaderpacks" for "shader", "resourcepacks" for "resourcepack", otherwise "mods".
std::string_view content_folder(std::string_view kind);

// Where a managed file lives, or none when its folder or name is not one synchronisation may touch.
std::optional<Path> managed_path(const Path& instance_dir, const ManagedFile& file);

Path content_manifest_path(const Path& instance_dir);

// The manifest in the file's text; empty when the text is not a manifest. Entries naming a folder or
// file that synchronisation may not touch are left out, so their files are never deleted.
ContentManifest parse_content_manifest(std::string_view text);

// Pretty JSON: {"<key>": {"folder": ..., "file": ...[, "requires": [...]]}, ...}.
std::string content_manifest_text(const ContentManifest& manifest);

}  // namespace korvanta
