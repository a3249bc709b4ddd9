#pragma once
// The game's Java argument list: placeholder values, classpath, memory, the user's JVM arguments,
// the logging argument, the main class and the game arguments; and the masked copy for the log.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_state.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "game/version_file.hpp"

namespace korvanta {

using SubstitutionMap = std::map<std::string, std::string>;

inline constexpr std::string_view kClasspathSeparator = ":";

// What the substitution map is built from.
struct CommandLineInputs {
  const GameLogin* login = nullptr;
  std::string version_id;
  Path instance_dir;
  Path minecraft_dir;
  std::string asset_index_id;
  std::string classpath;
};

Path libraries_dir(const Path& minecraft);
Path assets_dir(const Path& minecraft);
Path natives_dir(const Path& minecraft, std::string_view version_id);
Path client_jar_path(const Path& minecraft);

// Library paths in order without repeats, then the client jar, joined with ':', each named from
// the instance folder.
std::string build_classpath(const std::vector<LibraryEntry>& libraries, const Path& minecraft,
                            const Path& instance_dir);
SubstitutionMap build_substitution_map(const CommandLineInputs& inputs);

// -Xms, -Xmx, the user's arguments, the version's (or the fallback), the logging argument.
std::vector<std::string> jvm_arguments(const Json& merged, std::uint32_t memory_mb, std::string_view user_jvm_args,
                                       const std::optional<std::string>& logging_argument);
std::vector<std::string> game_arguments(const Json& merged);
Result<std::string> main_class(const Json& merged);

std::string substitute_placeholders(std::string argument, const SubstitutionMap& map);
std::vector<std::string> build_command_line(const std::vector<std::string>& jvm, const std::string& main_class,
                                            const std::vector<std::string>& game, const SubstitutionMap& map);

// Every occurrence of the token, also inside a longer argument, becomes "<token>".
std::vector<std::string> redact_launch_args(std::vector<std::string> args, std::string_view token);
// The arguments joined with single blanks and cut to their first `limit` characters.
std::string launch_args_line(const std::vector<std::string>& args, std::size_t limit = 600);

}  // namespace korvanta
