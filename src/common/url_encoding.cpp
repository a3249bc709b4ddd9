#include "common/url_encoding.hpp"

namespace korvanta {

namespace {

bool is_ascii_alnum(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

void append_escape(unsigned char byte, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

void append_form_encoded(std::string_view text, std::string& out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_ascii_alnum(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_')
      out += c;
    else if (byte == ' ')
      out += '+';
    else
      append_escape(byte, out);
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_ascii_alnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~')
      out += c;
    else
      append_escape(byte, out);
  }
  return out;
}

std::string path_segment(std::string_view text) {
  if (text == "." || text == "..") {
    std::string out;
    for (const char c : text) append_escape(static_cast<unsigned char>(c), out);
    return out;
  }
  return percent_encode(text);
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string body;
  for (const auto& [key, value] : pairs) {
    if (!body.empty()) body += '&';
    append_form_encoded(key, body);
    body += '=';
    append_form_encoded(value, body);
  }
  return body;
}

}  // namespace korvanta
