#pragma once
// Signing out: the refresh token, the account file and the cached game sign-in go.

#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Ends the sign-in under way, then deletes every copy it can reach, and the keyring entries
// earlier sign-outs left; each step runs whatever the previous one found. Sign-outs run one after
// another under the sign-in lock, in this copy and between copies on one data folder, and never
// end each other, so whatever a refresh or a sign-in under way in any copy stores is deleted,
// never written back.
// Answers a text whenever the keyring may still hold a refresh token (left locked, gone or out of
// reach); everything else is gone all the same. Fails, with nothing deleted, only when another
// copy keeps the sign-in lock for longer than a moment.
Task<Result<std::optional<std::string>>> account_logout(const App& app, Auth& auth);

// At start: deletes, without asking the user, the keyring entries that earlier sign-outs could
// not reach; what stays locked is left for the next sign-out.
Task<void> delete_what_sign_outs_left(const App& app, Auth& auth);

}  // namespace korvanta
