/*
 * Builds the Java command line that starts the game and a masked, shortened copy of it for the
 * log. build_classpath and build_substitution_map produce the values for "${name}" placeholders,
 * and the classpath must be built first because CommandLineInputs carries it as the "classpath"
 * value. jvm_arguments and game_arguments collect raw argument lists, mostly from the merged
 * version JSON. build_command_line substitutes placeholders into both lists on either side of the
 * main class. redact_launch_args and launch_args_line then prepare the result for logging.
 */
#include "game/command_line.hpp"

#include <algorithm>
#include <unordered_set>

#include "common/app.hpp"
#include "common/whitespace.hpp"
#include "game/json_lookup.hpp"

namespace korvanta {

namespace {

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again: replacing "a" with "aa" in "a" gives "aa" and stops. An empty `from` would match at every
// position, so it returns at once and the text is left unchanged.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  // A byte starts a character unless it is a UTF-8 continuation byte (10xxxxxx). When the start
  // byte of character number count+1 is reached, everything before it is returned. For "héllo"
  // with count 2, the start byte at index 3 arrives with seen == 2, which gives "hé" (3 bytes).
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && seen++ == count) return text.substr(0, i);
  }
  // Text with no more than `count` characters is returned whole; count 0 gives "" as soon as the
  // first start byte is seen.
  return text;
}

}  // namespace

Path libraries_dir(const Path& minecraft) { return minecraft / "libraries"; }
Path assets_dir(const Path& minecraft) { return minecraft / "assets"; }
Path natives_dir(const Path& minecraft, std::string_view version_id) { return minecraft / "natives" / version_id; }
// Uses kGameVersion rather than any version id passed in, so the jar is always the fixed game
// version's.
Path client_jar_path(const Path& minecraft) {
  const std::string version(kGameVersion);
  return minecraft / "versions" / version / (version + ".jar");
}

// Duplicates are detected on the full entry string and keep their first position. The client jar
// is appended last without that check, so with no libraries the classpath is just the jar.
std::string build_classpath(const std::vector<LibraryEntry>& libraries, const Path& minecraft,
                            const Path& instance_dir) {
  // Named from the instance folder, where the game starts: a ':' in the folders above would
  // split an entry in two.
  const std::string libraries_from_instance = child_path_argument(libraries_dir(minecraft), instance_dir);
  std::vector<std::string> entries;
  std::unordered_set<std::string> seen;
  for (const LibraryEntry& library : libraries) {
    std::string entry = (Path(libraries_from_instance) / library.path).native();
    if (seen.insert(entry).second) entries.push_back(std::move(entry));
  }
  entries.push_back(child_path_argument(client_jar_path(minecraft), instance_dir));

  std::string classpath;
  for (const std::string& entry : entries) {
    // The separator goes only between entries, so the result has no leading or trailing ':'.
    if (!classpath.empty()) classpath += kClasspathSeparator;
    classpath += entry;
  }
  return classpath;
}

// Precondition: inputs.login must be set, because it is dereferenced without a check. Only
// natives_directory and library_directory are made relative to the instance folder. game_directory
// and the asset roots keep their native form.
SubstitutionMap build_substitution_map(const CommandLineInputs& inputs) {
  const GameLogin& login = *inputs.login;
  const std::string assets = assets_dir(inputs.minecraft_dir).native();
  // The folders that go into ':'-separated Java paths are named from the instance folder.
  const auto from_instance = [&](const Path& path) { return child_path_argument(path, inputs.instance_dir); };
  return {
      {"auth_player_name", login.player_name},
      {"version_name", inputs.version_id},
      {"game_directory", inputs.instance_dir.native()},
      {"assets_root", assets},
      {"game_assets", assets},
      {"assets_index_name", inputs.asset_index_id},
      {"auth_uuid", login.player_uuid},
      {"auth_access_token", login.access_token},
      {"auth_session", "token:" + login.access_token},
      {"clientid", login.client_id},
      {"auth_xuid", "0"},
      {"user_type", "msa"},
      {"user_properties", "{}"},
      {"version_type", "release"},
      {"natives_directory", from_instance(natives_dir(inputs.minecraft_dir, inputs.version_id))},
      {"launcher_name", std::string(kProductName)},
      {"launcher_version", std::string(kProductVersion)},
      {"classpath", inputs.classpath},
      {"classpath_separator", std::string(kClasspathSeparator)},
      {"library_directory", from_instance(libraries_dir(inputs.minecraft_dir))},
  };
}

std::vector<std::string> jvm_arguments(const Json& merged, std::uint32_t memory_mb, std::string_view user_jvm_args,
                                       const std::optional<std::string>& logging_argument) {
  // -Xms is capped at 1024: 4096 gives "-Xms1024M -Xmx4096M", and 512 gives "-Xms512M -Xmx512M".
  std::vector<std::string> args = {
      "-Xms" + std::to_string(std::min<std::uint32_t>(memory_mb, 1024)) + "M",
      "-Xmx" + std::to_string(memory_mb) + "M",
  };
  for (auto& word : split_whitespace(user_jvm_args)) args.push_back(std::move(word));

  std::vector<std::string> version_args;
  if (const Json* jvm = json_at(merged, "arguments", "jvm")) collect_arguments(*jvm, version_args);
  // Used when the version file has no arguments.jvm or it yields nothing. It still passes the
  // natives folder and the classpath through placeholders.
  if (version_args.empty()) version_args = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};
  args.insert(args.end(), version_args.begin(), version_args.end());

  // The logging argument comes last, after the version's arguments.
  if (logging_argument) args.push_back(*logging_argument);
  return args;
}

std::vector<std::string> game_arguments(const Json& merged) {
  std::vector<std::string> args;
  if (const Json* game = json_at(merged, "arguments", "game")) collect_arguments(*game, args);
  return args;
}

Result<std::string> main_class(const Json& merged) {
  // Fails when json_string_at finds no "mainClass" string, for example when the key is absent.
  auto name = json_string_at(merged, "mainClass");
  if (!name) return std::unexpected("No main class in the version file.");
  return *name;
}

std::string substitute_placeholders(std::string argument, const SubstitutionMap& map) {
  // Arguments without "${" skip the scan over every map key. Placeholders with no key in the map
  // stay as written.
  if (argument.find("${") == std::string::npos) return argument;
  for (const auto& [key, value] : map) replace_all(argument, "${" + key + "}", value);
  return argument;
}

std::vector<std::string> build_command_line(const std::vector<std::string>& jvm, const std::string& main_class,
                                            const std::vector<std::string>& game, const SubstitutionMap& map) {
  std::vector<std::string> args;
  // The 1 is for the main class, which sits between the two lists and is not substituted.
  args.reserve(jvm.size() + 1 + game.size());
  for (const std::string& argument : jvm) args.push_back(substitute_placeholders(argument, map));
  args.push_back(main_class);
  for (const std::string& argument : game) args.push_back(substitute_placeholders(argument, map));
  return args;
}

std::vector<std::string> redact_launch_args(std::vector<std::string> args, std::string_view token) {
  // An empty token leaves every argument unchanged, because replace_all returns early on an empty
  // `from`.
  for (std::string& argument : args) replace_all(argument, token, "<token>");
  return args;
}

std::string launch_args_line(const std::vector<std::string>& args, std::size_t limit) {
  std::string line;
  for (const std::string& argument : args) {
    if (!line.empty()) line += ' ';
    line += argument;
  }
  // The limit counts UTF-8 characters, not bytes, so the cut never splits a multi-byte character.
  return first_characters(line, limit);
}

}  // namespace korvanta
