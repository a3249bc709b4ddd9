#pragma once
// The page's server controls: start, stop, kill, console commands and reading a server's files.

#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/command.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "servers/servers_state.hpp"
#include "servers/start_config.hpp"

namespace korvanta {

inline constexpr std::string_view kReadableServerFiles[] = {"server.properties", "whitelist.json", "ops.json",
                                                            "banned-players.json"};

// The console text of a command: trimmed, leading slashes removed.
std::string console_command_text(std::string_view command);

Task<CommandResult> server_start(App& app, Servers& servers, StartConfig config);
Task<CommandResult> server_stop(App& app, Servers& servers, std::string id, std::string server_type);
Task<CommandResult> server_kill(App& app, Servers& servers, std::string id);
Task<CommandResult> server_command(Servers& servers, std::string id, std::string command);
Task<CommandResult> server_read_file(App& app, std::string id, std::string name);

void add_server_commands(CommandTable& table, Servers& servers);

}  // namespace korvanta
