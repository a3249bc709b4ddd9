#include "common/json_body.hpp"

namespace korvanta {

std::string decoding_error_text() { return "error decoding response body"; }

Result<Json> parse_json_body(std::string_view body) {
  Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(decoding_error_text());
  return value;
}

Result<Json> parse_json_reader(std::string_view body) {
  try {
    return Json::parse(body.begin(), body.end());
  } catch (const Json::exception& error) {
    // nlohmann prefixes its texts with "[json.exception.<kind>.<id>] ".
    std::string_view reason = error.what();
    if (reason.starts_with('[')) {
      if (const auto close = reason.find("] "); close != std::string_view::npos) reason.remove_prefix(close + 2);
    }
    return std::unexpected(std::string(reason));
  }
}

}  // namespace korvanta
