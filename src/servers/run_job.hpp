#pragma once
// The life of one hosted server: folders, version file, Java, software, then one process start
// after another until it exits for good.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"
#include "servers/server_software.hpp"
#include "servers/servers_state.hpp"
#include "servers/start_config.hpp"

namespace korvanta {

extern const std::array<std::string_view, 19> kAikarFlags;

// The server download of a version file, or "No server download for this version.".
Result<ServerDownload> server_download_of(const Json& version_file);
// The Java major version a version file asks for; 21 when it names none.
std::uint32_t java_major_of(const Json& version_file);

// The arguments after the Java executable: heap, flags, the user's words, target (named from the
// server folder, where Java starts), type's tail.
std::vector<std::string> server_java_args(const StartConfig& config, const ServerLaunchTarget& target,
                                          const Path& server_dir);

// "Done (...)!" of a game server, "Listening on /" of a proxy.
bool is_ready_line(std::string_view line);

// Ends with success when the process exited and is not to be restarted, else with a failure text.
Task<Result<>> run_server(App& app, Servers& servers, StartConfig config);

}  // namespace korvanta
