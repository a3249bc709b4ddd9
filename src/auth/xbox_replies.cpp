/*
 * Builds the JSON bodies of the three sign-in POSTs and reads their replies: the user token and
 * hash, the text of an XSTS refusal, the worn skin and a token's expiry instant. xbox_sign_in.cpp
 * sends these bodies and passes the replies here.
 */
#include "auth/xbox.hpp"

#include <limits>

#include "auth/replies.hpp"

namespace korvanta {

// The Microsoft token goes in as an RPS ticket behind "d=", so token "abc" becomes RpsTicket
// "d=abc".
std::string user_authenticate_body(std::string_view microsoft_token) {
  Json properties = Json::object();
  properties["AuthMethod"] = "RPS";
  properties["RpsTicket"] = "d=" + std::string(microsoft_token);
  properties["SiteName"] = std::string(kXboxUserAuthHost);
  Json body = Json::object();
  body["Properties"] = std::move(properties);
  body["RelyingParty"] = std::string(kXboxRelyingParty);
  body["TokenType"] = "JWT";
  return to_compact_json(body);
}

// The user token from the first step is the only element of UserTokens.
std::string xsts_authorize_body(std::string_view user_token) {
  Json properties = Json::object();
  properties["SandboxId"] = "RETAIL";
  properties["UserTokens"] = Json::array({std::string(user_token)});
  Json body = Json::object();
  body["Properties"] = std::move(properties);
  body["RelyingParty"] = std::string(kGameServicesRelyingParty);
  body["TokenType"] = "JWT";
  return to_compact_json(body);
}

// Joins hash and XSTS token as one string, e.g. hash "h1" and token "t" give "XBL3.0 x=h1;t".
std::string login_with_xbox_body(std::string_view user_hash, std::string_view xsts_token) {
  Json body = Json::object();
  body["identityToken"] = "XBL3.0 x=" + std::string(user_hash) + ";" + std::string(xsts_token);
  return to_compact_json(body);
}

// A missing Token fails with json_str_field's own error. A missing DisplayClaims object, an absent
// or empty xui array, or a first entry without a string uhs all fail with the generic message.
// Only the first xui entry is read.
Result<XboxUserToken> read_user_authenticate_reply(const Json& reply) {
  auto token = json_str_field(reply, "Token");
  if (!token) return std::unexpected(token.error());
  const auto unexpected = [] { return std::unexpected(std::string("Unexpected Xbox Live response.")); };
  const auto claims = reply.find("DisplayClaims");
  if (claims == reply.end() || !claims->is_object()) return unexpected();
  const auto xui = claims->find("xui");
  if (xui == claims->end() || !xui->is_array() || xui->empty()) return unexpected();
  const auto* user_hash = string_member(xui->front(), "uhs");
  if (user_hash == nullptr) return unexpected();
  return XboxUserToken{std::move(*token), *user_hash};
}

// An XErr that unsigned_member does not return counts as 0, which gives the generic refusal. Two
// codes share the adult-verification text.
std::string xsts_refusal_text(const Json& reply) {
  switch (unsigned_member(reply, "XErr").value_or(0)) {
    case 2148916233:
      return "This Microsoft account has no Xbox profile. Sign in once at " + std::string(kXboxWebSite) +
             " to create one, then try again.";
    case 2148916235:
      return "Xbox Live isn't available in your country.";
    case 2148916236:
    case 2148916237:
      return "This account needs adult verification on " + std::string(kXboxWebSite) + ".";
    case 2148916238:
      return "This is a child account. An adult needs to add it to a Microsoft family first.";
    default:
      return "Xbox Live refused the sign-in.";
  }
}

// Returns null for a non-array or empty list. Otherwise it returns the first entry whose state is
// the string "ACTIVE", else the first entry, even if that entry has no state.
const Json* find_active_skin(const Json& skins) {
  if (!skins.is_array() || skins.empty()) return nullptr;
  for (const auto& skin : skins) {
    if (const auto* state = string_member(skin, "state"); state != nullptr && *state == "ACTIVE") return &skin;
  }
  return &skins.front();
}

std::optional<std::string> skin_url(const Json* skin) {
  if (skin == nullptr) return std::nullopt;
  if (const auto* url = string_member(*skin, "url")) return *url;
  return std::nullopt;
}

// room is the whole seconds left before the clock's maximum. With room 100, a lifetime of 100 or
// more returns max and 99 returns now + 99 s, so the int64 cast also stays in range.
std::chrono::steady_clock::time_point expiry_after(std::chrono::steady_clock::time_point now,
                                                   std::uint64_t lifetime_seconds) {
  using Clock = std::chrono::steady_clock;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  if (lifetime_seconds >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(lifetime_seconds));
}

}  // namespace korvanta
