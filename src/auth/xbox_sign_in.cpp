/*
 * Runs the sign-in as four requests in fixed order, each fed by the one before: the Microsoft
 * token buys a user token and hash, the user token buys an XSTS token, hash and XSTS token buy a
 * game access token, and that token reads the profile. The three POSTs go through post_json; the
 * profile GET is sent directly. The first failing step ends the chain, and its message is the
 * result.
 */
#include <cstdint>

#include "auth/replies.hpp"
#include "auth/xbox.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"

namespace korvanta {

namespace {

// body stays null for a reply that is not JSON, so the callers still judge it by status.
struct JsonReply {
  long status = 0;
  Json body;  // null when the body is not JSON
};

// Only a transport failure is an error here, and its text names the URL. Any HTTP status comes
// back as a JsonReply for the caller to check.
Task<Result<JsonReply>> post_json(std::string url, std::string body) {
  HttpRequest request{"POST", url, {{"Accept", "application/json"}, {"Content-Type", "application/json"}}, std::move(body)};
  auto response = co_await shared_http_client().send(std::move(request));
  if (!response) co_return std::unexpected("Couldn't reach " + url + ": " + response.error());
  auto json = parse_json_body(response->body);
  co_return JsonReply{response->status, json ? std::move(*json) : Json(nullptr)};
}

// Closes the parenthesis the prefix opens: "Minecraft sign-in failed (" with 503 gives "Minecraft
// sign-in failed (503).".
std::string status_text(std::string_view prefix, long status) { return std::string(prefix) + std::to_string(status) + ")."; }

struct GameToken {
  std::string access_token;
  std::uint64_t lifetime = kDefaultLoginLifetime;
};

struct Profile {
  std::string id;
  std::string name;
  std::optional<std::string> skin_url;
};

// Any status but 200 fails with its number. A 200 without a token or hash fails through
// read_user_authenticate_reply.
Task<Result<XboxUserToken>> authenticate_user(std::string microsoft_token) {
  std::string url = endpoint("xbox_user") + "/user/authenticate";
  std::string body = user_authenticate_body(microsoft_token);
  auto reply = co_await post_json(std::move(url), std::move(body));
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->status != 200) co_return std::unexpected(status_text("Xbox Live sign-in failed (", reply->status));
  co_return read_user_authenticate_reply(reply->body);
}

// A 401 is checked before the generic non-200 case, so its XErr picks a specific message.
Task<Result<std::string>> authorize_xsts(std::string user_token) {
  std::string url = endpoint("xbox_xsts") + "/xsts/authorize";
  std::string body = xsts_authorize_body(user_token);
  auto reply = co_await post_json(std::move(url), std::move(body));
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->status == 401) co_return std::unexpected(xsts_refusal_text(reply->body));
  if (reply->status != 200) co_return std::unexpected(status_text("Xbox Live authorization failed (", reply->status));
  co_return json_str_field(reply->body, "Token");
}

// A 403 is reported as the client ID not yet approved. A missing access_token fails. An expires_in
// that unsigned_member does not return falls back to the default lifetime.
Task<Result<GameToken>> login_with_xbox(std::string user_hash, std::string xsts_token) {
  std::string url = endpoint("minecraft_services") + "/authentication/login_with_xbox";
  std::string body = login_with_xbox_body(user_hash, xsts_token);
  auto reply = co_await post_json(std::move(url), std::move(body));
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->status == 403)
    co_return std::unexpected("Microsoft hasn't approved this Azure client ID for Minecraft yet. Request access at " +
                              std::string(kReviewAppIdLink) + ", then try again once it's approved.");
  if (reply->status != 200) co_return std::unexpected(status_text("Minecraft sign-in failed (", reply->status));
  auto access_token = json_str_field(reply->body, "access_token");
  if (!access_token) co_return std::unexpected(access_token.error());
  co_return GameToken{std::move(*access_token),
                      unsigned_member(reply->body, "expires_in").value_or(kDefaultLoginLifetime)};
}

// Status is checked before the body is parsed. A 404 is reported as not owning the game, and any
// other 4xx or 5xx gets http_status_text. A non-JSON body, or one without string id and name,
// fails.
Task<Result<Profile>> read_profile(std::string access_token) {
  const std::string url = endpoint("minecraft_services") + "/minecraft/profile";
  HttpRequest request{"GET", url, {{"Authorization", "Bearer " + access_token}}, std::nullopt};
  auto response = co_await shared_http_client().send(std::move(request));
  if (!response) co_return std::unexpected("Couldn't load your profile: " + response.error());
  if (response->status == 404) co_return std::unexpected(std::string("This Microsoft account doesn't own Minecraft: Java Edition."));
  if (response->status >= 400 && response->status <= 599) co_return std::unexpected(http_status_text(response->status, url));
  auto body = parse_json_body(response->body);
  if (!body) co_return std::unexpected(body.error());
  auto id = json_str_field(*body, "id");
  if (!id) co_return std::unexpected(id.error());
  auto name = json_str_field(*body, "name");
  if (!name) co_return std::unexpected(name.error());

  const auto skins = body->find("skins");
  auto skin = skin_url(skins == body->end() ? nullptr : find_active_skin(*skins));
  if (skin) {
    // The game fetches the skin itself; keep it on TLS.
    for (auto at = skin->find("http://"); at != std::string::npos; at = skin->find("http://", at + 8))
      skin->replace(at, 7, "https://");
  }
  co_return Profile{std::move(*id), std::move(*name), std::move(skin)};
}

}  // namespace

Task<Result<SignIn>> xbox_sign_in(std::string microsoft_token, std::string client_id) {
  auto user = co_await authenticate_user(std::move(microsoft_token));
  if (!user) co_return std::unexpected(user.error());
  auto xsts_token = co_await authorize_xsts(user->token);
  if (!xsts_token) co_return std::unexpected(xsts_token.error());
  auto game_token = co_await login_with_xbox(user->user_hash, *xsts_token);
  if (!game_token) co_return std::unexpected(game_token.error());
  auto profile = co_await read_profile(game_token->access_token);
  if (!profile) co_return std::unexpected(profile.error());

  // now() is taken after the profile arrives, so the lifetime counts from the end of all four
  // requests.
  const auto expires_at = expiry_after(std::chrono::steady_clock::now(), game_token->lifetime);
  // The skin URL goes only into the account. Profile id, name and client ID go into both.
  co_return SignIn{
      GameLogin{profile->id, profile->name, std::move(game_token->access_token), client_id, expires_at},
      Account{profile->id, profile->name, std::move(profile->skin_url), client_id},
  };
}

}  // namespace korvanta
