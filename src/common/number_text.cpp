/*
 * Formats doubles with std::to_chars, which ignores the locale, in fixed or general form at a
 * given precision; a formatting failure yields "?".
 */
#include "common/number_text.hpp"

#include <array>
#include <charconv>

namespace korvanta {

namespace {

std::string number_text(double value, std::chars_format format, int precision) {
  std::array<char, 400> text;  // room for any double in fixed form
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
  // to_chars reports an error when the buffer is too short; the text is then "?" rather than a
  // partial number.
  if (error != std::errc()) return "?";
  return std::string(text.data(), end);
}

}  // namespace

std::string fixed_number_text(double value, int fraction_digits) {
  return number_text(value, std::chars_format::fixed, fraction_digits);
}

std::string general_number_text(double value, int significant_digits) {
  return number_text(value, std::chars_format::general, significant_digits);
}

}  // namespace korvanta
