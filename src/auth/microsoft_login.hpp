#pragma once
// The device-code sign-in with the Microsoft identity platform's consumer endpoints.

#include <cstdint>
#include <stop_token>
#include <string>

#include "auth/account.hpp"
#include "auth/auth_state.hpp"
#include "auth/device_code.hpp"
#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

std::string microsoft_token_url();

// Posts a form to the identity platform; the reply's JSON decides, whatever its status.
Task<Result<Json>> post_microsoft_form(std::string url, std::string body);

// Sets `opened`, when given, to the sign-in the start opened (none for a client ID left blank): a
// cancel, a sign-out or a newer start ends it, and its answer then no longer matters.
Task<Result<DeviceCodeInfo>> account_login_start(App& app, Auth& auth, std::string client_id,
                                                 std::stop_token* opened = nullptr);
Task<Result<Account>> account_login_finish(App& app, Auth& auth, std::string client_id, std::string device_code,
                                           std::uint64_t interval);

}  // namespace korvanta
