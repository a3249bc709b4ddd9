#pragma once
// The server's own configuration files, brought in line with the user's settings before every
// process start: eula.txt and server.properties for game servers, the listener port in a
// BungeeCord config.yml.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Key and value pairs in the order the user's map gave them.
using ServerProperties = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kEulaText = "# Accepted in Korvanta\neula=true\n";

// The user's overrides that can be written safely, values escaped for a properties file.
ServerProperties filter_server_properties(const ServerProperties& properties);

// Lines end at LF, CR LF or a lone CR, as the game server itself reads its properties; a final
// line ending starts no empty line.
std::vector<std::string_view> split_config_lines(std::string_view text);

// The new server.properties text: overridden lines replaced in place, the rest appended.
std::string merge_properties_text(std::string_view text, ServerProperties overrides);

// One config.yml line with the port of a listener on 0.0.0.0 set to `port`.
std::string rewrite_proxy_host(std::string_view line, std::uint16_t port);

Task<Result<>> merge_server_properties(Path server_dir, ServerProperties properties, std::uint16_t port);

// What the console is told besides, when a proxy's file was left as it was: which port the proxy
// keeps and why.
using ConfigNotice = std::optional<std::string>;

// A failure names the file it could not write or read.
Task<Result<ConfigNotice>> write_config_files(Path server_dir, std::string server_type, std::uint16_t port,
                                              ServerProperties properties);

}  // namespace korvanta
