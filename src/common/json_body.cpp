/*
 * Parses a response body with the host's JSON reader, replacing any parse failure with one fixed
 * decoding text.
 */
#include "common/json_body.hpp"

#include "common/json_read.hpp"

namespace korvanta {

std::string decoding_error_text() { return "error decoding response body"; }

Result<Json> parse_json_body(std::string_view body) {
  auto value = parse_json_text(body);
  if (!value) return std::unexpected(decoding_error_text());
  return std::move(*value);
}

}  // namespace korvanta
