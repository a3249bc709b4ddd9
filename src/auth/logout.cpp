#include "auth/logout.hpp"

#include <system_error>

#include "auth/account.hpp"
#include "auth/sign_in_lock.hpp"
#include "auth/token_store.hpp"

namespace korvanta {

Task<std::optional<std::string>> account_logout(const App& app, Auth& auth) {
  // Ends the sign-in under way, so one waiting on an unlock prompt lets go of the lock at once.
  // The turn ends at the next start or cancel: the keyring may ask to be unlocked here too, and
  // the sign-in lock must not wait on that prompt for longer than the user stays here.
  const std::stop_source turn = auth.sign_ins.open_sign_out();
  // Taken before anything is deleted: a refresh or sign-in that is storing finishes first, and
  // one that comes later sees the sign-out and stores nothing.
  auto login = co_await auth.login.lock();
  // And the other copies' sign-ins and refreshes, the same way. A lock file that cannot be used
  // fails their sign-ins too, so the sign-out goes on without it.
  const std::stop_token turn_ended = turn.get_token();
  auto copies = co_await lock_sign_in(app, turn_ended);
  if (!copies && copies.error() == kSignInLockStopped) co_return copies.error();
  std::set<std::string> players = auth.kept_in_keyring;
  if (auto account = co_await load_account(app)) players.insert(account->uuid);
  std::optional<std::string> kept;
  for (const auto& uuid : players) {
    auto deleted = co_await delete_refresh_token(app, auth.credentials, uuid, turn.get_token());
    if (deleted) {
      auth.kept_in_keyring.erase(uuid);
    } else {
      auth.kept_in_keyring.insert(uuid);
      kept = deleted.error();
    }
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

}  // namespace korvanta
