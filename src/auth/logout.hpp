#pragma once
// Signing out: the refresh token, the account file and the cached game sign-in go.

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Never fails; each step runs whatever the previous one found. The lock is taken last, so a
// refresh under way finishes first and its result is dropped.
Task<void> account_logout(const App& app, Auth& auth);

}  // namespace korvanta
