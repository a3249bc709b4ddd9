#pragma once
// Signing out: the refresh token, the account file and the cached game sign-in go.

#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Ends the sign-in under way, then deletes every copy it can reach; each step runs whatever the
// previous one found. Sign-outs run one after another under the sign-in lock, in this copy and
// between copies on one data folder, and never end each other, so whatever a refresh or a sign-in
// under way in any copy stores is deleted, never written back.
// Answers a text whenever the keyring may still hold a refresh token (left locked, or gone);
// everything else is gone all the same.
Task<std::optional<std::string>> account_logout(const App& app, Auth& auth);

}  // namespace korvanta
