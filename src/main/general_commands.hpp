/*
 * Declares the general commands' registration on a command table with an Auth state, and the
 * folder, network-information and login-cancel helpers behind it.
 */
#pragma once

#include <string_view>

#include "auth/auth_state.hpp"
#include "common/command.hpp"
#include "common/paths.hpp"

namespace korvanta {

void add_general_commands(CommandTable& table, Auth& auth);

Result<> open_folder(App& app, std::string_view kind, std::string_view id);
Result<std::string> game_folder(const App& app, std::string_view id);
Result<std::string> server_folder(const App& app, std::string_view id);
Json network_info();
void account_login_cancel(Auth& auth);

}  // namespace korvanta
