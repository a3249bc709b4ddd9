#pragma once

#include "auth/auth_state.hpp"
#include "common/command.hpp"

namespace korvanta {

// account_get, account_logout, account_login_start and account_login_finish.
void add_account_commands(CommandTable& table, Auth& auth);

}  // namespace korvanta
