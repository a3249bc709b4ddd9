#pragma once
// Signing out: the refresh token, the account file and the cached game sign-in go.

#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Ends the sign-in under way, then deletes every copy it can reach; each step runs whatever the
// previous one found. The sign-in lock is held throughout, so whatever a refresh or a sign-in
// under way stores is deleted, never written back. Answers a text only when the credential store
// kept the refresh token (a keyring left locked); everything else is gone all the same.
Task<std::optional<std::string>> account_logout(const App& app, Auth& auth);

}  // namespace korvanta
