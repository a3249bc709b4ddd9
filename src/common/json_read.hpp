#pragma once
// Strict readers of JSON values whose failures read like a typed JSON reader's messages:
// "invalid type: integer `5`, expected a string", "invalid value: integer `70000`, expected u16".

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace korvanta {

// How a value is named in a message: "integer `5`", "string \"x\"", "null", "map", "sequence"...
std::string describe_json_value(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);
std::string missing_field(std::string_view field);

// How deep containers may nest in a JSON text the host reads. Every value is walked (copied,
// written, compared) by recursion, one call per level: nesting from a peer, the page or an edited
// file must end long before the stack does. Real documents nest a dozen levels.
inline constexpr std::size_t kJsonDepthLimit = 512;

// Sees each member name as it is read, with the depth of its object (1 for the outermost);
// false refuses the whole text.
using JsonKeyWatch = std::function<bool(std::size_t depth, const std::string& key)>;

// The one way the host reads a JSON text: the whole text as one value, nothing but white space
// around it, nesting refused past kJsonDepthLimit before anything deeper is built. A failure reads
// as the parser's own text without its "[json.exception...]" tag, or "parse error: nesting deeper
// than 512 levels". `J` is Json, or nlohmann::json for members kept sorted.
template <class J = Json>
std::expected<J, std::string> parse_json_text(std::string_view text, const JsonKeyWatch& watch = {});

extern template std::expected<Json, std::string> parse_json_text<Json>(std::string_view, const JsonKeyWatch&);
extern template std::expected<nlohmann::json, std::string> parse_json_text<nlohmann::json>(std::string_view,
                                                                                         const JsonKeyWatch&);

std::expected<std::string, std::string> read_json_string(const Json& value);
std::expected<bool, std::string> read_json_bool(const Json& value);

template <std::unsigned_integral T>
constexpr std::string_view unsigned_name() {
  if constexpr (sizeof(T) == 2) return "u16";
  else if constexpr (sizeof(T) == 4) return "u32";
  else return "u64";
}

template <std::unsigned_integral T>
std::expected<T, std::string> read_json_unsigned(const Json& value) {
  // A non-negative integer may be stored signed when the value was built rather than parsed.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<T>::max())
      return std::unexpected("invalid value: " + describe_json_value(value) + ", expected " +
                             std::string(unsigned_name<T>()));
    return static_cast<T>(number);
  }
  if (value.is_number_integer())
    return std::unexpected("invalid value: " + describe_json_value(value) + ", expected " +
                           std::string(unsigned_name<T>()));
  return std::unexpected(invalid_type(value, unsigned_name<T>()));
}

}  // namespace korvanta
