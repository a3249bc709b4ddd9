#include "auth/game_login.hpp"

#include <chrono>

#include "auth/account.hpp"
#include "auth/device_code.hpp"
#include "auth/microsoft_login.hpp"
#include "auth/replies.hpp"
#include "auth/sign_in_lock.hpp"
#include "auth/token_store.hpp"
#include "auth/xbox.hpp"

namespace korvanta {

namespace {

constexpr auto kFreshnessMargin = std::chrono::seconds(300);
constexpr std::string_view kSignInExpired = "Your sign-in expired. Sign in with Microsoft again.";
constexpr std::string_view kNoAccount = "Sign in with Microsoft to play.";
constexpr std::string_view kSignedInAgain = "You signed in again while the game was starting. Press Play again.";

bool is_fresh(const GameLogin& login) { return login.expires_at > std::chrono::steady_clock::now() + kFreshnessMargin; }

// The lock between copies, taken again to save what a refresh brought back: only while the
// account read before the requests is still the stored one, so a sign-out or a sign-in in any
// copy meanwhile is never undone. A sign-in with another client ID stored a token only that
// client may renew, so it counts as another account.
Task<Result<SignInLock>> lock_while_stored(const App& app, const Account& read) {
  auto copies = co_await lock_sign_in(app);
  if (!copies) co_return std::unexpected(copies.error());
  const auto account = co_await load_account(app);
  if (!account) co_return std::unexpected(std::string(kNoAccount));
  if (account->uuid != read.uuid || account->client_id != read.client_id)
    co_return std::unexpected(std::string(kSignedInAgain));
  co_return std::move(*copies);
}

struct StoredSignIn {
  Account account;
  std::string refresh_token;
};

// The account and its refresh token, read under the lock between copies.
Task<Result<StoredSignIn>> read_stored_sign_in(const App& app, std::shared_ptr<const CredentialStore> credentials) {
  auto copies = co_await lock_sign_in(app);
  if (!copies) co_return std::unexpected(copies.error());
  auto account = co_await load_account(app);
  if (!account) co_return std::unexpected(std::string(kNoAccount));
  auto stored = co_await read_refresh_token(app, credentials, account->uuid);
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return std::unexpected(std::string(kSignInExpired));
  co_return StoredSignIn{std::move(*account), std::move(**stored)};
}

// Renews the Microsoft token with the stored refresh token and walks the chain again. No lock
// between copies is held across a request: a copy that waits on a silent service holds up no other.
Task<Result<SignIn>> refresh_sign_in(App& app, std::shared_ptr<const CredentialStore> credentials) {
  auto stored = co_await read_stored_sign_in(app, credentials);
  if (!stored) co_return std::unexpected(stored.error());
  const Account& account = stored->account;

  // The client ID saved at sign-in, not the one now in the page's settings.
  std::string url = microsoft_token_url();
  std::string body = refresh_request_body(account.client_id, stored->refresh_token);
  auto reply = co_await post_microsoft_form(std::move(url), std::move(body));
  if (!reply) co_return std::unexpected(reply.error());
  if (string_member(*reply, "error") != nullptr) co_return std::unexpected(std::string(kSignInExpired));
  if (const auto* new_token = string_member(*reply, "refresh_token")) {
    auto copies = co_await lock_while_stored(app, account);
    if (!copies) co_return std::unexpected(copies.error());
    if (auto saved = co_await save_refresh_token(app, credentials, account.uuid, *new_token); !saved)
      co_return std::unexpected(saved.error());
  }
  auto access_token = json_str_field(*reply, "access_token");
  if (!access_token) co_return std::unexpected(access_token.error());

  auto signed_in = co_await xbox_sign_in(std::move(*access_token), account.client_id);
  if (!signed_in) co_return std::unexpected(signed_in.error());
  auto copies = co_await lock_while_stored(app, account);
  if (!copies) co_return std::unexpected(copies.error());
  if (auto saved = co_await save_account(app, signed_in->account); !saved) co_return std::unexpected(saved.error());
  co_return std::move(*signed_in);
}

// Whether the cached sign-in belongs to the account stored now: another copy may have signed out.
Task<bool> still_stored(const App& app, const GameLogin& login) {
  const auto account = co_await load_account(app);
  co_return account && account->uuid == login.player_uuid;
}

}  // namespace

Task<Result<GameLogin>> ensure_game_login(App& app, Auth& auth) {
  // Held across the whole refresh, so a second launch of this copy waits and then reuses the result.
  auto login = co_await auth.login.lock();
  if (*login && is_fresh(**login)) {
    if (co_await still_stored(app, **login)) co_return **login;
    login->reset();
  }
  auto signed_in = co_await refresh_sign_in(app, auth.credentials);
  if (!signed_in) co_return std::unexpected(signed_in.error());
  *login = signed_in->login;
  co_return std::move(signed_in->login);
}

}  // namespace korvanta
