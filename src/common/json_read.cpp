/*
 * Parses JSON texts through nlohmann's SAX interface, with a builder that counts container depth
 * and lets a caller's key watch refuse member names, so reading stops before anything too deep is
 * built. Failures carry the parser's text without its tag, the depth limit, or the refused member.
 * The rest names values and builds the type and missing-field messages for strict string and
 * boolean readers.
 */
#include "common/json_read.hpp"

#include <cmath>

#include "common/number_text.hpp"

namespace korvanta {

namespace {

// nlohmann prefixes its texts with "[json.exception.<kind>.<id>] ".
std::string without_tag(std::string_view reason) {
  // Only a leading tag followed by "] " is cut; text without that pair is kept whole.
  if (reason.starts_with('[')) {
    if (const auto close = reason.find("] "); close != std::string_view::npos) reason.remove_prefix(close + 2);
  }
  return std::string(reason);
}

// The library's own value builder, with the depth counted on the way: a container that would open
// past the limit stops the reading there, so nothing deeper is ever built.
template <class J>
class BoundedBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // The inner builder does not throw, so every failure comes back as a false return with failure_
  // set.
  BoundedBuilder(J& result, const JsonKeyWatch& watch) : builder_(result, /*allow_exceptions=*/false), watch_(watch) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return builder_.number_float(value, text); }
  bool string(string_t& value) { return builder_.string(value); }
  bool binary(binary_t& value) { return builder_.binary(value); }
  // open() runs first, so a refused container never reaches the inner builder and depth_ rises
  // only when the container is accepted.
  bool start_object(std::size_t size) { return open() && builder_.start_object(size); }
  bool end_object() {
    // Each end matches an accepted start, so depth_ returns to its value from before that
    // container.
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return open() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }

  bool key(string_t& name) {
    // depth_ is the depth of the object holding the key, 1 inside the outermost object; an empty
    // watch accepts every name.
    if (watch_ && !watch_(depth_, name)) {
      failure_ = "refused member `" + name + "`";
      return false;
    }
    return builder_.key(name);
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    // Returning false makes sax_parse return false, and parse_json_text then passes on this text.
    failure_ = without_tag(error.what());
    return false;
  }

  const std::string& failure() const { return failure_; }

 private:
  bool open() {
    // With a limit of 512, the 512th nested container still opens and the 513th is refused.
    if (depth_ == kJsonDepthLimit) {
      failure_ = "parse error: nesting deeper than " + std::to_string(kJsonDepthLimit) + " levels";
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<J> builder_;
  const JsonKeyWatch& watch_;
  std::size_t depth_ = 0;
  std::string failure_;
};

}  // namespace

template <class J>
std::expected<J, std::string> parse_json_text(std::string_view text, const JsonKeyWatch& watch) {
  J result;
  BoundedBuilder<J> builder(result, watch);
  // The result is returned only when every callback succeeded over the whole text.
  if (!J::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(builder.failure());
  return result;
}

// These are the two instantiations the header declares extern; any other J finds no definition to
// link.
template std::expected<Json, std::string> parse_json_text<Json>(std::string_view, const JsonKeyWatch&);
template std::expected<nlohmann::json, std::string> parse_json_text<nlohmann::json>(std::string_view,
                                                                                  const JsonKeyWatch&);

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
      // The string is shown JSON-escaped and quoted.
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
  // No conversion is tried: a number or null gives "invalid type: ..., expected a string".
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_json_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace korvanta
