#pragma once
// Reading response bodies as JSON, with the two failure texts callers pass on.

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/paths.hpp"

namespace korvanta {

// What the HTTP client reports for a body that is not JSON.
std::string decoding_error_text();

// The body parsed as JSON, or the decoding error text.
Result<Json> parse_json_body(std::string_view body);

}  // namespace korvanta
