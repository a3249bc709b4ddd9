#pragma once
// What the page is told of the stored account and of the sign-in under way, as states the host
// keeps for a page that loads afresh (see PageRecord).
//   "account": the stored account's compact form, or null when none is stored.
//   "sign-in": the device-code sign-in under way, or null: {"clientId", "code": the DeviceCodeInfo
//   the start answered or null, "error": the text it ended with or null, "polling": whether the host
//   waits for the approval (a page that died before it asked leaves the asking to a fresh page)}.

#include <string>
#include <stop_token>
#include <string_view>

#include "auth/device_code.hpp"
#include "common/app.hpp"
#include "common/command.hpp"

namespace korvanta {

inline constexpr std::string_view kAccountEvent = "account";
inline constexpr std::string_view kSignInEvent = "sign-in";

// Sends the stored account now and again whenever the account file changes, whoever changed it
// (this copy of the program or another on the same data folder), for as long as the process runs.
void watch_account(App& app);

// A sign-in started for `client_id`: its code, or the failure the page shows; nothing once `opened`
// was stopped (cancelled, or replaced by a newer sign-in).
void publish_sign_in_started(App& app, std::string_view client_id, const Result<DeviceCodeInfo>& started,
                             const std::stop_token& opened);
// The host waits for the approval of `device_code`.
void publish_sign_in_polling(App& app, std::string_view device_code);
// The sign-in polling with `device_code` ended: a success clears it, a failure is shown, unless a
// newer sign-in or a cancel took its place.
void publish_sign_in_finished(App& app, std::string_view device_code, const CommandResult& finished);
// No sign-in is under way any more.
void publish_no_sign_in(App& app);

}  // namespace korvanta
