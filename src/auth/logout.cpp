#include "auth/logout.hpp"

#include <system_error>

#include "auth/account.hpp"
#include "auth/token_store.hpp"

namespace korvanta {

Task<std::optional<std::string>> account_logout(const App& app, Auth& auth) {
  // Ended first, so a sign-in waiting on an unlock prompt lets go of the lock at once.
  auth.sign_ins.end_current();
  // Taken before anything is deleted: a refresh or sign-in that is storing finishes first, and
  // one that comes later sees the sign-out and stores nothing.
  auto login = co_await auth.login.lock();
  std::optional<std::string> kept;
  if (auto account = co_await load_account(app)) {
    auto deleted = co_await delete_refresh_token(app, auth.credentials, account->uuid);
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

}  // namespace korvanta
