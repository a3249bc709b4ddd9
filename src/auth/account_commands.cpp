#include "auth/account_commands.hpp"

#include "auth/account.hpp"
#include "auth/account_events.hpp"
#include "auth/microsoft_login.hpp"
#include "auth/logout.hpp"

namespace korvanta {

namespace {

Task<CommandResult> account_get_command(App& app, Auth& auth, Args) {
  // The page asks first thing at start: keyring entries that earlier sign-outs could not reach go
  // then, in the background, so the answer never waits on the keyring.
  if (!auth.left_by_sign_outs_checked.test_and_set()) (void)spawn(delete_what_sign_outs_left(app, auth));
  auto account = co_await load_account(app);
  if (!account) co_return Json(nullptr);
  co_return account_json(*account);
}

Task<CommandResult> account_logout_command(App& app, Auth& auth, Args) {
  // A token the keyring kept is said in the answer; the sign-out itself has happened. A failure
  // signed nothing out.
  auto kept = co_await account_logout(app, auth);
  if (!kept) co_return std::unexpected(kept.error());
  if (*kept) co_return Json(**kept);
  co_return Json(nullptr);
}

Task<CommandResult> account_login_start_command(App& app, Auth& auth, Args args) {
  auto client_id = args.text("clientId");
  if (!client_id) co_return std::unexpected(client_id.error());
  std::stop_token opened;
  auto info = co_await account_login_start(app, auth, *client_id, &opened);
  // Nothing to show for a client ID left blank (no sign-in was opened), nor for a sign-in cancelled
  // or replaced by a newer one while it started: the dialog that asked is gone.
  if (opened.stop_possible()) publish_sign_in_started(app, *client_id, info, opened);
  if (!info) co_return std::unexpected(info.error());
  co_return device_code_info_json(*info);
}

Task<CommandResult> account_login_finish_command(App& app, Auth& auth, Args args) {
  auto client_id = args.text("clientId");
  if (!client_id) co_return std::unexpected(client_id.error());
  auto device_code = args.text("deviceCode");
  if (!device_code) co_return std::unexpected(device_code.error());
  auto interval = args.number<std::uint64_t>("interval");
  if (!interval) co_return std::unexpected(interval.error());
  publish_sign_in_polling(app, *device_code);
  auto account = co_await account_login_finish(app, auth, std::move(*client_id), *device_code, *interval);
  CommandResult answer = account ? CommandResult(account_json(*account)) : std::unexpected(account.error());
  publish_sign_in_finished(app, *device_code, answer);
  co_return answer;
}

}  // namespace

void add_account_commands(CommandTable& table, Auth& auth) {
  table["account_get"] = {bind_to(auth, account_get_command)};
  table["account_logout"] = {bind_to(auth, account_logout_command)};
  table["account_login_start"] = {bind_to(auth, account_login_start_command)};
  table["account_login_finish"] = {bind_to(auth, account_login_finish_command)};
}

}  // namespace korvanta
