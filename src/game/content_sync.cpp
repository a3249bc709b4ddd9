/*
 * Brings an instance's content folders in line with its launch config. sync_content loads the
 * manifest and seeds a work stack with the wanted items, then handles each key once through
 * place_item. place_item keeps a file already present, or looks the item up and downloads it,
 * recording the file and its dependency keys and pushing the dependencies onto the stack. Once the
 * stack is empty, entries never visited are dropped and their files deleted, and the manifest is
 * written back. Failures are collected and logged only at the end, so the step itself never fails.
 */
#include "game/content_sync.hpp"

#include <filesystem>
#include <set>

#include "common/downloads.hpp"
#include "common/log_events.hpp"
#include "game/content_files.hpp"
#include "game/content_lookup.hpp"
#include "game/game_status.hpp"
#include "common/text_files.hpp"

namespace korvanta {

namespace {

// Everything one run keeps; nothing of it outlives the run but the manifest it writes.
struct SyncRun {
  ContentManifest manifest;
  std::vector<ContentItem> work;  // a stack: the last pushed is taken first
  // Keys already taken off the stack. Only these survive remove_unwanted.
  std::set<std::string> visited;
  // Lines of the form "<key or file>: <reason>", logged after the run.
  std::vector<std::string> failures;
};

// The item that stands for a recorded dependency; none for a key of no known source.
std::optional<ContentItem> dependency_item(const std::string& key) {
  // Only keys with a "modrinth:" or "curseforge:" prefix become items; others are ignored.
  for (const std::string_view source : {"modrinth", "curseforge"})
    if (key.starts_with(std::string(source) + ":")) return ContentItem{key, std::string(source), "mod", true};
  return std::nullopt;
}

// Content that is not looked up in this run still wants the dependencies an earlier lookup named.
void push_recorded_dependencies(SyncRun& run, const std::string& key) {
  // Without this, a dependency of present or failed content would go unvisited, and
  // remove_unwanted would delete its file.
  const auto entry = run.manifest.find(key);
  if (entry == run.manifest.end()) return;
  for (const std::string& dependency : entry->second.dependencies)
    if (auto item = dependency_item(dependency)) run.work.push_back(std::move(*item));
}

// False when there is no entry, when the entry's path is refused by managed_path, or when the file
// is missing.
Task<bool> is_present(const SyncRun& run, const Path& instance_dir, const std::string& key) {
  const auto entry = run.manifest.find(key);
  if (entry == run.manifest.end()) co_return false;
  const auto path = managed_path(instance_dir, entry->second.placed);
  if (!path) co_return false;
  co_return co_await file_exists(*path);
}

Task<void> place_item(App& app, const std::string& instance_id, const Path& instance_dir, const LaunchConfig& config,
                      SyncRun& run, ContentItem item) {
  // A file already present skips the network lookup entirely.
  if (co_await is_present(run, instance_dir, item.id)) {
    push_recorded_dependencies(run, item.id);
    co_return;
  }
  auto found = co_await lookup_content(item, config);
  if (!found) {
    run.failures.push_back(item.id + ": " + found.error());
    // The entry stays in the manifest and the key is visited, so a file placed by an earlier run
    // survives a failed lookup.
    push_recorded_dependencies(run, item.id);
    co_return;
  }
  const std::string folder(content_folder(item.kind));
  emit_game_log(app, instance_id, "[Korvanta] Downloading " + found->file_name);
  // Named values only inside co_await: g++ 12 may destroy a temporary there twice.
  const Path destination = instance_dir / folder / found->file_name;
  const LogSink quiet = ignore_progress();
  auto downloaded = co_await download_file(found->url, destination, found->sha1, quiet);
  if (!downloaded) {
    run.failures.push_back(found->file_name + ": " + downloaded.error());
    push_recorded_dependencies(run, item.id);
    co_return;
  }
  // The entry is replaced in place. Dependencies are cleared so that those from an earlier lookup
  // do not remain.
  ManifestEntry& entry = run.manifest[item.id];
  entry.placed = ManagedFile{folder, found->file_name};
  entry.dependencies.clear();
  for (ContentItem& dependency : found->dependencies) {
    entry.dependencies.push_back(dependency.id);
    run.work.push_back(std::move(dependency));
  }
}

bool shares_file(const ContentManifest& manifest, const std::string& key, const ManagedFile& file) {
  for (const auto& [other_key, entry] : manifest)
    if (other_key != key && entry.placed.folder == file.folder && entry.placed.file == file.file) return true;
  return false;
}

// Drops every entry this run did not reach, deleting its file unless a kept entry names the same one.
void remove_unwanted(SyncRun& run, const Path& instance_dir) {
  // erase returns the next iterator, so the loop advances only on kept entries.
  for (auto it = run.manifest.begin(); it != run.manifest.end();) {
    if (run.visited.contains(it->first)) {
      ++it;
      continue;
    }
    const auto path = managed_path(instance_dir, it->second.placed);
    // A file also named by another entry is left in place, while this entry is still dropped.
    if (path && !shares_file(run.manifest, it->first, it->second.placed)) {
      std::error_code ignored;
      // symlink_status does not follow links, so a symlink is removed itself and a real directory
      // is never removed. Errors are ignored.
      if (!std::filesystem::is_directory(std::filesystem::symlink_status(*path, ignored)))
        std::filesystem::remove(*path, ignored);
    }
    it = run.manifest.erase(it);
  }
}

Task<ContentManifest> read_manifest(Path instance_dir) {
  const Path file = content_manifest_path(instance_dir);
  auto text = co_await read_text_file(file);
  // A failed read, or one that yields no text, starts from an empty manifest, which means nothing
  // is deleted.
  if (!text || !*text) co_return ContentManifest{};
  co_return parse_content_manifest(**text);
}

Task<void> write_manifest(Path instance_dir, const ContentManifest& manifest) {
  const Path file = content_manifest_path(instance_dir);
  std::error_code ignored;
  // Creates the ".korvanta" folder when needed. Errors here and the write's result are not
  // checked.
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::string text = content_manifest_text(manifest);
  co_await write_text_file(file, std::move(text));
}

}  // namespace

std::vector<ContentItem> wanted_content(const LaunchConfig& config) {
  std::vector<ContentItem> wanted;
  for (const ContentItem& item : config.content) {
    // Disabled items are skipped, and mods are skipped for the loader "vanilla".
    if (!item.enabled || (config.loader == "vanilla" && item.kind == "mod")) continue;
    wanted.push_back(item);
  }
  return wanted;
}

Task<Result<>> sync_content(App& app, std::string instance_id, Path instance_dir, const LaunchConfig& config) {
  SyncRun run;
  run.manifest = co_await read_manifest(instance_dir);
  run.work = wanted_content(config);
  while (!run.work.empty()) {
    ContentItem item = std::move(run.work.back());
    run.work.pop_back();
    // Each key is handled once, which also ends dependency cycles: if A requires B and B requires
    // A, placing B pushes A again, and that A is skipped here.
    if (!run.visited.insert(item.id).second) continue;
    co_await place_item(app, instance_id, instance_dir, config, run, std::move(item));
  }
  remove_unwanted(run, instance_dir);
  co_await write_manifest(instance_dir, run.manifest);
  // Every problem only becomes a log line; the result is always success.
  for (const std::string& failure : run.failures) emit_game_log(app, instance_id, "[Korvanta] Skipped " + failure);
  co_return Result<>{};
}

}  // namespace korvanta
