#pragma once

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/runtime.hpp"
#include "main/command.hpp"

namespace korvanta {

// account_get, account_logout, account_login_start and account_login_finish.
void add_account_commands(CommandTable& table);

Task<void> account_logout(const App& app, Auth& auth);

}  // namespace korvanta
