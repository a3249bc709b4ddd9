/*
 * Interprets version files and loader profiles as pure JSON transforms. rules_allow decides
 * whether a rule list admits the fixed linux/x86_64 platform with every feature off,
 * collect_arguments flattens argument lists through those rules, merge_version_json lays a profile
 * over the vanilla file, and select_libraries turns the merged library list into deduplicated
 * download entries, naming them through maven_path and library_key. The check functions refuse
 * names that could lead outside the game folder before they become paths. Malformed JSON pieces
 * are skipped rather than reported.
 */
#include "game/version_file.hpp"

#include "game/json_lookup.hpp"

#include <ranges>
#include <unordered_set>

namespace korvanta {

namespace {

// Empty pieces are kept, so "a//b" yields "a", "", "b" and "a/" yields "a", "";
// is_safe_relative_path relies on this to see doubled and trailing slashes.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (auto part : std::views::split(text, separator)) parts.emplace_back(part.begin(), part.end());
  return parts;
}

// A missing or non-string value never counts as "other", so an os rule without a name or arch
// matches this platform.
bool string_other_than(const Json* value, std::string_view wanted) {
  return value && value->is_string() && value->get_ref<const std::string&>() != wanted;
}

// Skipped means the rule does not apply here: its os names another system or architecture, or it
// asks for any feature set to true while every feature is off.
bool rule_is_skipped(const Json& rule) {
  if (const Json* os = json_member(rule, "os"); os && os->is_object()) {
    if (string_other_than(json_member(*os, "name"), kRulesOsName) ||
        string_other_than(json_member(*os, "arch"), kRulesArch))
      return true;
  }
  if (const Json* features = json_member(rule, "features"); features && features->is_object()) {
    for (const auto& [name, on] : features->items())
      if (on.is_boolean() && on.get<bool>()) return true;
  }
  return false;
}

// The cast keeps bytes 0x80 and above (UTF-8) out of the range below 0x20; only ASCII controls and
// DEL count.
bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

// The last applicable rule decides, and an action other than "allow" (or none) counts as disallow.
// Example: [allow, disallow for os "osx"] gives true because the second rule is skipped; [allow,
// disallow for os "linux"] gives false. A non-array means no restriction, but an empty array or
// one whose rules are all skipped gives false.
bool rules_allow(const Json& rules) {
  if (!rules.is_array()) return true;
  bool allowed = false;
  for (const Json& rule : rules) {
    if (rule_is_skipped(rule)) continue;
    const Json* action = json_member(rule, "action");
    allowed = action && action->is_string() && action->get_ref<const std::string&>() == "allow";
  }
  return allowed;
}

// Appends to `out` without clearing it, so the game and jvm lists can be collected one after the
// other. Objects without rules count as allowed; non-string pieces are dropped.
void collect_arguments(const Json& arguments, std::vector<std::string>& out) {
  if (!arguments.is_array()) return;
  for (const Json& argument : arguments) {
    if (argument.is_string()) {
      out.push_back(argument.get<std::string>());
      continue;
    }
    if (!argument.is_object()) continue;
    const Json* rules = json_member(argument, "rules");
    if (rules && !rules_allow(*rules)) continue;
    const Json* value = json_member(argument, "value");
    if (!value) continue;
    if (value->is_string()) {
      out.push_back(value->get<std::string>());
    } else if (value->is_array()) {
      for (const Json& piece : *value)
        if (piece.is_string()) out.push_back(piece.get<std::string>());
    }
  }
}

// Example: "org.ow2.asm:asm:9.6" gives "org/ow2/asm/asm/9.6/asm-9.6.jar"; "g.x:a:1:natives@zip"
// gives "g/x/a/1/a-1-natives.zip". Parts after the fourth are ignored; fewer than three give none.
std::optional<std::string> maven_path(std::string_view name) {
  std::string_view coordinate = name;
  std::string_view extension = "jar";
  if (const auto at = name.find('@'); at != std::string_view::npos) {
    coordinate = name.substr(0, at);
    extension = name.substr(at + 1);
  }
  const auto parts = split(coordinate, ':');
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  std::ranges::replace(group, '.', '/');
  const std::string artifact(parts[1]);
  const std::string version(parts[2]);
  const std::string classifier = parts.size() >= 4 ? "-" + std::string(parts[3]) : "";
  return group + "/" + artifact + "/" + version + "/" + artifact + "-" + version + classifier + "." +
         std::string(extension);
}

// The version is dropped so that two versions of one artifact share a key: "net.x:lib:1.0" gives
// "net.x:lib", "g:a:1:natives-linux" gives "g:a:natives-linux". Any other shape keeps the whole
// name as its key.
std::string library_key(std::string_view name) {
  const auto parts = split(name.substr(0, name.find('@')), ':');
  if (parts.size() == 3) return std::string(parts[0]) + ":" + std::string(parts[1]);
  if (parts.size() >= 4) return std::string(parts[0]) + ":" + std::string(parts[1]) + ":" + std::string(parts[3]);
  return std::string(name);
}

// id, mainClass and type are replaced only by non-null profile values; every other top-level key
// stays as in the vanilla file.
Json merge_version_json(const Json& vanilla, const Json& profile) {
  Json merged = vanilla;
  for (const char* key : {"id", "mainClass", "type"}) {
    if (const Json* value = json_member(profile, key); value && !value->is_null()) merged[key] = *value;
  }

  // The profile's libraries go first, so the first-wins deduplication in select_libraries keeps
  // the loader's version of an artifact that vanilla also lists.
  Json libraries = Json::array();
  for (const Json* source : {json_member(profile, "libraries"), json_member(vanilla, "libraries")}) {
    if (source && source->is_array())
      for (const Json& library : *source) libraries.push_back(library);
  }
  merged["libraries"] = std::move(libraries);

  const Json* vanilla_arguments = json_member(vanilla, "arguments");
  const Json* profile_arguments = json_member(profile, "arguments");
  // Vanilla's other argument keys survive; a missing or non-object value is replaced so the keyed
  // writes below have an object to write into.
  if (!merged.contains("arguments") || !merged["arguments"].is_object()) merged["arguments"] = Json::object();
  for (const char* key : {"game", "jvm"}) {
    Json combined = Json::array();
    // Vanilla arguments come first and the profile's are appended after them, separately for game
    // and jvm.
    for (const Json* arguments : {vanilla_arguments, profile_arguments}) {
      const Json* list = arguments ? json_member(*arguments, key) : nullptr;
      if (list && list->is_array())
        for (const Json& argument : *list) combined.push_back(argument);
    }
    merged["arguments"][key] = std::move(combined);
  }
  return merged;
}

std::vector<LibraryEntry> select_libraries(const Json& merged, std::string_view library_base) {
  std::vector<LibraryEntry> selected;
  std::unordered_set<std::string> keys;
  const Json* libraries = json_member(merged, "libraries");
  if (!libraries || !libraries->is_array()) return selected;

  for (const Json& library : *libraries) {
    if (const Json* rules = json_member(library, "rules"); rules && !rules_allow(*rules)) continue;
    // A library without a name gets no maven path, so it is kept only when its artifact gives its
    // own path.
    const std::string name = json_string_at(library, "name").value_or("");

    LibraryEntry entry;
    const Json* downloads = json_member(library, "downloads");
    const Json* artifact = downloads ? json_member(*downloads, "artifact") : nullptr;
    if (artifact && artifact->is_object()) {
      auto path = json_string_at(*artifact, "path");
      // An artifact without a path falls back to the Maven layout of the name; with neither, the
      // library is dropped.
      if (!path) path = maven_path(name);
      if (!path) continue;
      entry.path = std::move(*path);
      entry.url = json_string_at(*artifact, "url").value_or("");
      entry.sha1 = json_string_at(*artifact, "sha1");
    } else if (downloads && downloads->is_object()) {
      continue;  // natives only, in the older form: nothing to put on the classpath
    } else {
      auto path = maven_path(name);
      if (!path) continue;
      std::string base = json_string_at(library, "url").value_or(std::string(library_base));
      if (base.empty() || base.back() != '/') base += '/';
      entry.path = std::move(*path);
      entry.url = base + entry.path;
      entry.sha1 = json_string_at(library, "sha1");
    }

    entry.key = library_key(name);
    // The first entry with a key wins; libraries skipped earlier never claim their key.
    if (!keys.insert(entry.key).second) continue;
    selected.push_back(std::move(entry));
  }
  return selected;
}

// A leading '/' produces an empty first part, so absolute paths are refused along with "a//b",
// "a/" and any "." or ".." part.
bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || has_control_character(path)) return false;
  for (const auto part : split(path, '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

bool is_safe_file_name(std::string_view name) {
  return is_safe_relative_path(name) && name.find('/') == std::string_view::npos;
}

namespace {

Result<> refuse_unless(bool safe, std::string_view what, std::string_view value) {
  if (safe) return {};
  return std::unexpected("The version file names " + std::string(what) + " that leads outside the game folder: " +
                         std::string(value));
}

// ':' separates the entries of the classpath and of the native library path the game gets.
bool has_path_separator(std::string_view text) { return text.find(':') != std::string_view::npos; }

}  // namespace

// Stops at the first refused path and returns its message.
Result<> check_library_paths(const std::vector<LibraryEntry>& libraries) {
  for (const LibraryEntry& library : libraries) {
    const bool safe = is_safe_relative_path(library.path) && !has_path_separator(library.path);
    if (auto checked = refuse_unless(safe, "a library path", library.path); !checked) return checked;
  }
  return {};
}

Result<> check_version_id(std::string_view id) {
  return refuse_unless(is_safe_file_name(id) && !has_path_separator(id), "a version id", id);
}

Result<> check_asset_index_id(std::string_view id) {
  return refuse_unless(is_safe_file_name(id), "an asset index id", id);
}

Result<> check_logging_file_id(std::string_view id) {
  return refuse_unless(is_safe_file_name(id), "a logging file", id);
}

// Only a '/', a NUL or a leading ".." are refused here, matching the objects/{first two
// bytes}/{hash} layout.
Result<> check_asset_hash(std::string_view hash) {
  const bool inside = hash.find('/') == std::string_view::npos && hash.find('\0') == std::string_view::npos &&
                      !hash.starts_with("..");
  if (inside) return {};
  return std::unexpected("The asset index names an object that leads outside the game folder: " + std::string(hash));
}

// A negative, fractional or non-numeric majorVersion, like a missing one, gives the default below;
// `contains` is checked before each const lookup.
std::uint32_t required_java_major(const Json& version) {
  if (version.is_object() && version.contains("javaVersion") && version["javaVersion"].is_object()) {
    const Json& java = version["javaVersion"];
    if (java.contains("majorVersion")) {
      const Json& major = java["majorVersion"];
      if (major.is_number_unsigned() || (major.is_number_integer() && major.get<std::int64_t>() >= 0))
        return static_cast<std::uint32_t>(major.get<std::uint64_t>());
    }
  }
  return 21;  // what the game ran on before version files named their Java
}

}  // namespace korvanta
