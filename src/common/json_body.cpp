#include "common/json_body.hpp"

namespace korvanta {

std::string decoding_error_text() { return "error decoding response body"; }

Result<Json> parse_json_body(std::string_view body) {
  Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(decoding_error_text());
  return value;
}

}  // namespace korvanta
