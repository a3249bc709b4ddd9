#include "common/json_read.hpp"

#include <cmath>

#include "common/number_text.hpp"

namespace korvanta {

std::expected<Json, std::string> parse_json_text(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    // nlohmann prefixes its texts with "[json.exception.<kind>.<id>] ".
    std::string_view reason = error.what();
    if (reason.starts_with('[')) {
      if (const auto close = reason.find("] "); close != std::string_view::npos) reason.remove_prefix(close + 2);
    }
    return std::unexpected(std::string(reason));
  }
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // Whole floats keep a ".0" so they never read as integers.
      const bool whole = std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e16;
      const std::string text = whole ? fixed_number_text(number, 1) : general_number_text(number, 17);
      return "floating point `" + text + "`";
    }
    case Json::value_t::string:
      return "string " + to_compact_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::expected<std::string, std::string> read_json_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_json_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace korvanta
