#pragma once
// Signing out: the refresh token, the account file and the cached game sign-in go.

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Never fails; each step runs whatever the previous one found. The sign-in lock is held
// throughout, so whatever a refresh or a sign-in under way stores is deleted, never written back.
Task<void> account_logout(const App& app, Auth& auth);

}  // namespace korvanta
