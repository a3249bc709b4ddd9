/*
 * Decides which files content synchronisation may own in an instance, and converts the manifest
 * that records them to and from JSON. safe_file_name and managed_path act as the gate: an entry
 * counts only when its folder is one of three names and its file name passes the check unchanged.
 * This means a manifest cannot name a path outside those folders for later deletion.
 * parse_content_manifest keeps only such entries, and content_manifest_text writes back the same
 * shape it reads.
 */
#include "game/content_files.hpp"

#include "common/json_body.hpp"
#include "game/record_reader.hpp"
#include "common/whitespace.hpp"

namespace korvanta {

namespace {

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL (0x7f) count as control characters. Bytes of 0x80 and above, as in
    // UTF-8 letters, pass.
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// The dependency keys recorded with an entry; anything malformed counts as none.
std::vector<std::string> read_requires(const Json& entry) {
  std::vector<std::string> keys;
  if (!entry.is_object()) return keys;
  const auto found = entry.find("requires");
  if (found == entry.end() || !found->is_array()) return keys;
  // Non-string items are skipped one by one. The rest of the list is still kept.
  for (const Json& key : *found)
    if (key.is_string()) keys.push_back(key.get<std::string>());
  return keys;
}

}  // namespace

std::expected<ManagedFile, std::string> ManagedFile::from_json(const Json& value) {
  static const std::vector<RecordField<ManagedFile>> fields = {
      {"folder", into(&ManagedFile::folder, read_json_string)},
      {"file", into(&ManagedFile::file, read_json_string)},
  };
  return read_record(value, "ManagedFile", fields);
}

std::optional<std::string> safe_file_name(std::string_view name) {
  const std::string_view trimmed = trim_whitespace(name);
  // The checks run on the trimmed name, so " .. " is rejected just like "..".
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return std::nullopt;
  if (trimmed.find_first_of("/\\:") != std::string_view::npos || has_control_character(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::string_view content_folder(std::string_view kind) {
  if (kind == "shader") return "shaderpacks";
  if (kind == "resourcepack") return "resourcepacks";
  return "mods";
}

std::optional<Path> managed_path(const Path& instance_dir, const ManagedFile& file) {
  const bool known_folder = file.folder == "mods" || file.folder == "resourcepacks" || file.folder == "shaderpacks";
  // The name must pass safe_file_name unchanged. " a.jar" trims to "a.jar", which differs from the
  // stored name, so it gets no path.
  if (!known_folder || safe_file_name(file.file) != file.file) return std::nullopt;
  return instance_dir / file.folder / file.file;
}

Path content_manifest_path(const Path& instance_dir) { return instance_dir / ".korvanta" / "content.json"; }

ContentManifest parse_content_manifest(std::string_view text) {
  auto json = parse_json_body(text);
  // Unparsable text, or a top level that is not an object, yields an empty manifest. An empty
  // manifest gives a sync run nothing to delete.
  if (!json || !json->is_object()) return {};
  ContentManifest manifest;
  for (const auto& [key, value] : json->items()) {
    auto placed = ManagedFile::from_json(value);
    // A single entry without a readable folder and file discards the whole manifest, not just that
    // entry.
    if (!placed) return {};
    // The empty Path only lets managed_path judge the folder and name.
    if (!managed_path(Path(), *placed)) continue;
    manifest[key] = ManifestEntry{std::move(*placed), read_requires(value)};
  }
  return manifest;
}

std::string content_manifest_text(const ContentManifest& manifest) {
  Json json = Json::object();
  for (const auto& [key, entry] : manifest) {
    Json record = {{"folder", entry.placed.folder}, {"file", entry.placed.file}};
    // "requires" is written only when non-empty; read_requires reads its absence back as an empty
    // list.
    if (!entry.dependencies.empty()) record["requires"] = entry.dependencies;
    json[key] = std::move(record);
  }
  return to_pretty_json(json);
}

}  // namespace korvanta
