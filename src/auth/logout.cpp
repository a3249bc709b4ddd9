#include "auth/logout.hpp"

#include <set>
#include <system_error>

#include "auth/account.hpp"
#include "auth/sign_in_lock.hpp"
#include "auth/token_store.hpp"

namespace korvanta {

Task<Result<std::optional<std::string>>> account_logout(const App& app, Auth& auth) {
  // Ends the sign-in under way, so one waiting on an unlock prompt lets go of the lock at once.
  // The turn ends at the next start or cancel: the keyring may ask to be unlocked here too, and
  // the sign-in lock must not wait on that prompt for longer than the user stays here.
  const std::stop_source turn = auth.sign_ins.open_sign_out();
  // Taken before anything is deleted: a refresh or sign-in that is storing finishes first, and
  // one that comes later sees the sign-out and stores nothing.
  auto login = co_await auth.login.lock();
  // And the other copies' sign-ins and refreshes, the same way. A lock file that cannot be used
  // fails their sign-ins too, so the sign-out goes on without it; a copy that keeps it for long
  // leaves this sign-out undone, and says so.
  const std::stop_token turn_ended = turn.get_token();
  auto copies = co_await lock_sign_in(app, turn_ended);
  if (!copies && copies.error() == kSignInLockStopped) co_return copies.error();
  if (!copies && copies.error() == kAnotherCopyBusy) co_return std::unexpected(copies.error());
  const auto stale = co_await stale_keyring_entries(app);
  std::set<std::string> players(stale.begin(), stale.end());
  if (auto account = co_await load_account(app)) players.insert(account->uuid);
  std::optional<std::string> kept;
  for (const auto& uuid : players) {
    auto deleted = co_await delete_refresh_token(app, auth.credentials, uuid, turn.get_token());
    if (!deleted) kept = deleted.error();
  }
  if (auto data = app_data_dir(app)) {
    auto remove = [file = account_file_path(*data)] {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    };
    co_await run_blocking(std::move(remove));
  }
  login->reset();
  co_return kept;
}

Task<void> delete_what_sign_outs_left(const App& app, Auth& auth) {
  // Most starts find nothing to do, and then make no folder, no lock file and no keyring call.
  if ((co_await stale_keyring_entries(app)).empty()) co_return;
  auto login = co_await auth.login.lock();
  // Another copy busy with the sign-in: its own sign-out, or the next start, does this.
  auto copies = co_await lock_sign_in(app);
  if (!copies) co_return;
  co_await delete_stale_keyring_entries(app, auth.credentials);
}

}  // namespace korvanta
