#pragma once
// Reading the replies of the identity platform, Xbox Live and the game services.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json_body.hpp"
#include "common/paths.hpp"
#include "common/url_encoding.hpp"

namespace korvanta {

// A copy of the reply's string member `key`, or "Unexpected response from Microsoft (missing <key>)."
Result<std::string> json_str_field(const Json& reply, std::string_view key);

// The reply's string member `key` when the reply is an object that has one.
const std::string* string_member(const Json& reply, std::string_view key);

// A non-negative integer member, as a typed reader would accept it.
std::optional<std::uint64_t> unsigned_member(const Json& reply, std::string_view key);

// Turns an error text of the identity platform into the message the user sees.
std::string sign_in_error_text(std::string_view text);

}  // namespace korvanta
