#pragma once
// The data folder, the id checks, the server folder of an id and this PC's LAN address.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"

namespace korvanta {

using Path = std::filesystem::path;
template <class T = void>
using Result = std::expected<T, std::string>;

Result<Path> app_data_dir(const App& app);

// 1 to 64 ASCII letters, digits or '-'.
bool is_valid_id(std::string_view id);
Result<> validate_instance_id(std::string_view id);
Result<> validate_server_id(std::string_view id);

Result<Path> server_dir(const App& app, std::string_view id);

// The IPv4 address of the interface carrying the default route; none without one or on loopback.
std::optional<std::string> local_lan_ip();

// A path as text; bytes that are not UTF-8 become U+FFFD. For showing, never for a child to open.
std::string path_text(const Path& path);

// How a child started in `working_dir` is told of `path`: relative to that folder (found through
// the links on the way), so a ':' in the folders above never splits a Java class or library path;
// the path itself when it has no relative form. The path's own bytes either way.
std::string child_path_argument(const Path& path, const Path& working_dir);

}  // namespace korvanta
