#include "auth/microsoft_login.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "auth/replies.hpp"
#include "auth/sign_in_lock.hpp"
#include "auth/token_store.hpp"
#include "auth/xbox.hpp"
#include "common/app.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"

namespace korvanta {

namespace {

constexpr std::string_view kOAuthPath = "/consumers/oauth2/v2.0";
// Far beyond any real interval; keeps the timer's arithmetic in range.
constexpr std::uint64_t kLongestWaitSeconds = std::uint64_t{1} << 32;

Task<void> wait_seconds(std::uint64_t seconds) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLongestWaitSeconds))));
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

std::string microsoft_token_url() { return endpoint("microsoft_login") + std::string(kOAuthPath) + "/token"; }

Task<Result<Json>> post_microsoft_form(std::string url, std::string body) {
  HttpRequest request{"POST", std::move(url), {{"Content-Type", "application/x-www-form-urlencoded"}}, std::move(body)};
  auto response = co_await shared_http_client().send(std::move(request));
  if (!response) co_return std::unexpected("Couldn't reach Microsoft: " + response.error());
  co_return parse_json_body(response->body);
}

Task<Result<DeviceCodeInfo>> account_login_start(App& app, Auth& auth, std::string client_id,
                                                 std::stop_token* opened) {
  const std::string trimmed = trim_client_id(client_id);
  if (trimmed.empty()) co_return std::unexpected(std::string("Add your Azure client ID first."));
  const std::stop_token sign_in = auth.sign_ins.open().get_token();
  if (opened) *opened = sign_in;

  std::string url = endpoint("microsoft_login") + std::string(kOAuthPath) + "/devicecode";
  std::string body = device_code_request_body(trimmed);
  auto reply = co_await post_microsoft_form(std::move(url), std::move(body));
  if (!reply) co_return std::unexpected(reply.error());
  auto info = read_device_code_reply(*reply);
  if (!info) co_return std::unexpected(info.error());
  // Only an https page is opened; whatever the opener reports does not stop the sign-in.
  (void)open_url(app, info->verification_uri);
  co_return std::move(*info);
}

Task<Result<Account>> account_login_finish(App& app, Auth& auth, std::string client_id, std::string device_code,
                                           std::uint64_t interval) {
  const std::string trimmed = trim_client_id(client_id);
  interval = std::max<std::uint64_t>(interval, 1);
  // The sign-in this poll carries on: a cancel, a sign-out or a newer start ends it for good.
  const std::stop_token ended = auth.sign_ins.current();
  const auto cancelled = [] { return std::unexpected(std::string(kSignInCancelled)); };

  Json approved;
  for (;;) {
    co_await wait_seconds(interval);
    if (ended.stop_requested()) co_return cancelled();
    std::string url = microsoft_token_url();
    std::string body = poll_request_body(trimmed, device_code);
    auto reply = co_await post_microsoft_form(std::move(url), std::move(body));
    if (!reply) co_return std::unexpected(reply.error());
    const auto outcome = read_poll_reply(*reply);
    if (const auto* failed = std::get_if<PollFailed>(&outcome)) co_return std::unexpected(failed->text);
    if (const auto* pending = std::get_if<KeepPolling>(&outcome)) {
      if (pending->slow_down) interval = std::min(interval, kLongestWaitSeconds) + 5;
      continue;
    }
    approved = std::move(*reply);
    break;
  }

  auto refresh_token = json_str_field(approved, "refresh_token");
  if (!refresh_token) co_return std::unexpected(refresh_token.error());
  auto access_token = json_str_field(approved, "access_token");
  if (!access_token) co_return std::unexpected(access_token.error());

  auto signed_in = co_await xbox_sign_in(std::move(*access_token), trimmed);
  if (!signed_in) co_return std::unexpected(signed_in.error());
  // The stores are written under the sign-in lock (this copy's and the one between copies), and
  // only while this sign-in is still the current one: a sign-out either comes after them and
  // deletes them, or came first and nothing is written. An end while the keyring asks to be unlocked dismisses the prompt and stores
  // nothing; one that comes once the token is stored is too late, and the sign-in completes.
  auto login = co_await auth.login.lock();
  auto copies = co_await lock_sign_in(app, ended);
  if (ended.stop_requested()) co_return cancelled();
  if (!copies) co_return std::unexpected(copies.error());
  auto saved_token =
      co_await save_refresh_token(app, auth.credentials, signed_in->account.uuid, std::move(*refresh_token), ended);
  if (!saved_token) co_return std::unexpected(saved_token.error());
  if (auto saved = co_await save_account(app, signed_in->account); !saved) co_return std::unexpected(saved.error());
  *login = signed_in->login;
  co_return std::move(signed_in->account);
}

}  // namespace korvanta
