/*
 * Builds the form bodies of the device-code sign-in's three requests and turns its replies into a
 * DeviceCodeInfo or a PollOutcome; trim_client_id strips Unicode white space from a client ID by
 * decoding one code point at a time from each end.
 */
#include "auth/device_code.hpp"

#include "auth/replies.hpp"

namespace korvanta {

namespace {

// The code points Unicode gives the White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `i` of valid UTF-8 text, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // Trusts the text to be valid UTF-8: the lead byte alone picks the length and continuation bytes
  // are not checked. For example C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {char32_t(lead & 0x1F) << 6 | (byte(i + 1) & 0x3F), 2};
  if (lead < 0xF0) return {char32_t(lead & 0x0F) << 12 | char32_t(byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F), 3};
  return {char32_t(lead & 0x07) << 18 | char32_t(byte(i + 1) & 0x3F) << 12 | char32_t(byte(i + 2) & 0x3F) << 6 |
              (byte(i + 3) & 0x3F),
          4};
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Json device_code_info_json(const DeviceCodeInfo& info) {
  Json json = Json::object();
  json["deviceCode"] = info.device_code;
  json["userCode"] = info.user_code;
  json["verificationUri"] = info.verification_uri;
  json["interval"] = info.interval;
  json["expiresIn"] = info.expires_in;
  return json;
}

std::string trim_client_id(std::string_view text) {
  // Texts from the page are valid UTF-8.
  while (!text.empty()) {
    const auto [c, length] = decode_at(text, 0);
    if (!is_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    if (!is_white_space(decode_at(text, start).first)) break;
    // Drops every byte from start on, so the whole code point goes with its continuation bytes.
    text.remove_suffix(text.size() - start);
  }
  return std::string(text);
}

std::string device_code_request_body(std::string_view client_id) {
  return form_urlencode({{"client_id", std::string(client_id)}, {"scope", std::string(kSignInScope)}});
}

std::string poll_request_body(std::string_view client_id, std::string_view device_code) {
  return form_urlencode({{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                         {"client_id", std::string(client_id)},
                         {"device_code", std::string(device_code)}});
}

std::string refresh_request_body(std::string_view client_id, std::string_view refresh_token) {
  return form_urlencode({{"grant_type", "refresh_token"},
                         {"client_id", std::string(client_id)},
                         {"refresh_token", std::string(refresh_token)},
                         {"scope", std::string(kSignInScope)}});
}

Result<DeviceCodeInfo> read_device_code_reply(const Json& reply) {
  // An error description wins even when both codes are present.
  if (const auto* description = string_member(reply, "error_description"))
    return std::unexpected(sign_in_error_text(*description));
  auto device_code = json_str_field(reply, "device_code");
  if (!device_code) return std::unexpected(device_code.error());
  auto user_code = json_str_field(reply, "user_code");
  if (!user_code) return std::unexpected(user_code.error());

  // interval and expires_in keep 5 and 900 unless the reply gives them as unsigned numbers.
  DeviceCodeInfo info{std::move(*device_code), std::move(*user_code), std::string(kDefaultVerificationUri)};
  if (const auto* uri = string_member(reply, "verification_uri")) info.verification_uri = *uri;
  if (auto interval = unsigned_member(reply, "interval")) info.interval = *interval;
  if (auto expires_in = unsigned_member(reply, "expires_in")) info.expires_in = *expires_in;
  return info;
}

PollOutcome read_poll_reply(const Json& reply) {
  const auto* error = string_member(reply, "error");
  // A reply with no error text counts as approval, whatever else it holds.
  if (error == nullptr) return PollApproved{};
  if (*error == "authorization_pending") return KeepPolling{};
  if (*error == "slow_down") return KeepPolling{.slow_down = true};
  if (*error == "authorization_declined") return PollFailed{"Sign-in was declined."};
  if (*error == "expired_token") return PollFailed{"The code expired. Try signing in again."};
  // Other error codes show the reply's description, or a generic text, through sign_in_error_text.
  const auto* description = string_member(reply, "error_description");
  return PollFailed{sign_in_error_text(description != nullptr ? std::string_view(*description) : "Sign-in failed.")};
}

}  // namespace korvanta
