/*
 * Reads members of identity-platform JSON replies without throwing: a reply that is not an object,
 * a missing key or a member of the wrong type gives null or none rather than an error.
 * json_str_field builds on string_member and copies its text, while sign_in_error_text shortens
 * raw error texts for the user.
 */
#include "auth/replies.hpp"

#include <cstdio>

namespace korvanta {

// The pointer aims into `reply`, so it stays valid only while that reply lives unchanged.
const std::string* string_member(const Json& reply, std::string_view key) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Result<std::string> json_str_field(const Json& reply, std::string_view key) {
  if (const auto* text = string_member(reply, key)) return *text;
  return std::unexpected("Unexpected response from Microsoft (missing " + std::string(key) + ").");
}

std::optional<std::uint64_t> unsigned_member(const Json& reply, std::string_view key) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find(key);
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A signed integer counts only when non-negative, so 5 gives 5 and -1 gives none; a float or
  // text also gives none.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::string sign_in_error_text(std::string_view text) {
  if (text.find("AADSTS700016") != std::string_view::npos)
    return "That Azure client ID wasn't found. Check it in Settings.";
  if (text.find("AADSTS7000218") != std::string_view::npos || text.find("public client") != std::string_view::npos)
    return "Turn on \"Allow public client flows\" for your Azure app (Authentication page), then try again.";
  // Without a known code only the first line is kept, minus a trailing '\r': "bad code\r\nTrace"
  // gives "bad code".
  const auto line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::string(text);
  std::string_view first = text.substr(0, line_end);
  if (first.ends_with('\r')) first.remove_suffix(1);
  return std::string(first);
}

}  // namespace korvanta
