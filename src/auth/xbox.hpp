#pragma once
// The Xbox Live, XSTS and game-services chain that turns a Microsoft access token into a game
// sign-in and the player's account.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account.hpp"
#include "auth/auth_state.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// Fixed names of the services; the endpoints themselves come from the endpoint table.
inline constexpr std::string_view kXboxUserAuthHost = "user.auth.xboxlive.com";
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kGameServicesRelyingParty = "rp://api.minecraftservices.com/";
inline constexpr std::string_view kXboxWebSite = "xbox.com";
inline constexpr std::string_view kReviewAppIdLink = "aka.ms/mce-reviewappid";
inline constexpr std::uint64_t kDefaultLoginLifetime = 86400;

struct SignIn {
  GameLogin login;
  Account account;
};

// The three request bodies, compact, members in the byte order of their keys.
std::string user_authenticate_body(std::string_view microsoft_token);
std::string xsts_authorize_body(std::string_view user_token);
std::string login_with_xbox_body(std::string_view user_hash, std::string_view xsts_token);

// The user token and user hash of a status-200 user-authentication reply.
struct XboxUserToken {
  std::string token;
  std::string user_hash;
};
Result<XboxUserToken> read_user_authenticate_reply(const Json& reply);

// The message for a status-401 XSTS reply.
std::string xsts_refusal_text(const Json& reply);

// The skin the player wears: the first ACTIVE one, else the first, else none.
const Json* find_active_skin(const Json& skins);
std::optional<std::string> skin_url(const Json* skin);

// The instant a token of `lifetime_seconds` from `now` expires; saturates rather than overflows.
std::chrono::steady_clock::time_point expiry_after(std::chrono::steady_clock::time_point now,
                                                   std::uint64_t lifetime_seconds);

// Walks the chain; every failure is the text the user sees. The client ID only travels along.
Task<Result<SignIn>> xbox_sign_in(std::string microsoft_token, std::string client_id);

}  // namespace korvanta
