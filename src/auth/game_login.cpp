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

bool is_fresh(const GameLogin& login) { return login.expires_at > std::chrono::steady_clock::now() + kFreshnessMargin; }

// Renews the Microsoft token with the stored refresh token and walks the chain again.
Task<Result<SignIn>> refresh_sign_in(App& app, std::shared_ptr<const CredentialStore> credentials) {
  auto account = co_await load_account(app);
  if (!account) co_return std::unexpected(std::string("Sign in with Microsoft to play."));
  auto stored = co_await read_refresh_token(app, credentials, account->uuid);
  if (!stored) co_return std::unexpected(stored.error());
  auto& refresh_token = *stored;
  if (!refresh_token) co_return std::unexpected(std::string(kSignInExpired));

  // The client ID saved at sign-in, not the one now in the page's settings.
  std::string url = microsoft_token_url();
  std::string body = refresh_request_body(account->client_id, *refresh_token);
  auto reply = co_await post_microsoft_form(std::move(url), std::move(body));
  if (!reply) co_return std::unexpected(reply.error());
  if (string_member(*reply, "error") != nullptr) co_return std::unexpected(std::string(kSignInExpired));
  if (const auto* new_token = string_member(*reply, "refresh_token")) {
    if (auto saved = co_await save_refresh_token(app, credentials, account->uuid, *new_token); !saved)
      co_return std::unexpected(saved.error());
  }
  auto access_token = json_str_field(*reply, "access_token");
  if (!access_token) co_return std::unexpected(access_token.error());

  auto signed_in = co_await xbox_sign_in(std::move(*access_token), account->client_id);
  if (!signed_in) co_return std::unexpected(signed_in.error());
  if (auto saved = co_await save_account(app, signed_in->account); !saved) co_return std::unexpected(saved.error());
  co_return std::move(*signed_in);
}

}  // namespace

Task<Result<GameLogin>> ensure_game_login(App& app, Auth& auth) {
  // Held across the whole refresh, so a second launch waits and then reuses the result.
  auto login = co_await auth.login.lock();
  if (*login && is_fresh(**login)) co_return **login;
  // Other copies too: from the read of the account to the save of the renewed token, so a
  // sign-out in any copy either comes first and leaves nothing to read, or deletes what is saved.
  const std::stop_token never;  // a launch ends its wait by its abort
  auto copies = co_await lock_sign_in(app, never);
  if (!copies) co_return std::unexpected(copies.error());

  auto signed_in = co_await refresh_sign_in(app, auth.credentials);
  if (!signed_in) co_return std::unexpected(signed_in.error());
  *login = signed_in->login;
  co_return std::move(signed_in->login);
}

}  // namespace korvanta
