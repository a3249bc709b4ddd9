#include "auth/logout.hpp"

#include <system_error>

#include "auth/account.hpp"
#include "auth/token_store.hpp"

namespace korvanta {

Task<void> account_logout(const App& app, Auth& auth) {
  // Taken before anything is deleted: a refresh or sign-in that is storing finishes first, and
  // one that comes later sees the sign-out and stores nothing.
  auto login = co_await auth.login.lock();
  auth.sign_outs.fetch_add(1);
  if (auto account = co_await load_account(app)) co_await delete_refresh_token(app, account->uuid);
  if (auto data = app_data_dir(app)) {
    auto remove = [file = account_file_path(*data)] {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    };
    co_await run_blocking(std::move(remove));
  }
  login->reset();
}

}  // namespace korvanta
