/*
 * Escapes outside text for URLs and form bodies, with one shared writer of upper-case "%XX"
 * escapes. percent_encode keeps only unreserved ASCII, and path_segment builds on it.
 * request_address copies everything before the first '/', '\\', '?' or '#' after any "://"
 * untouched. It then walks the rest once, switching to query and fragment, and escapes by each
 * part's set. form_urlencode joins pairs with '&' and '=', writing blanks as '+'.
 */
#include "common/url_encoding.hpp"

#include <algorithm>

namespace korvanta {

namespace {

bool is_ascii_alnum(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// The high and low four bits each pick a hex digit: 0xE9 becomes "%E9", a blank "%20".
void append_escape(unsigned char byte, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// Form encoding also keeps '*', but escapes '~', so "a b&c" becomes "a+b%26c".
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

enum class AddressPart { path, query, fragment };

// Whether a byte of a part is escaped: C0 controls, DEL and non-ASCII everywhere, and the
// characters of that part's percent-encode set.
bool escaped_in(AddressPart part, unsigned char byte) {
  // Controls, DEL and non-ASCII are escaped before the part's set is looked at. Only the query set
  // holds '\'', and it alone lacks '`'.
  if (byte < 0x20 || byte > 0x7e) return true;
  const std::string_view set = part == AddressPart::path    ? " \"<>^`{}"
                               : part == AddressPart::query ? " \"<>'"
                                                            : " \"<>`";
  return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The address without surrounding blanks and controls and without tabs and line breaks.
std::string without_stray_blanks(std::string_view url) {
  // Every byte up to 0x20 counts at the ends, but inside the address only tab, LF and CR are
  // dropped.
  const auto is_blank_or_control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && is_blank_or_control(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_blank_or_control(url.back())) url.remove_suffix(1);
  std::string kept;
  kept.reserve(url.size());
  for (const char c : url)
    if (!is_tab_or_newline(c)) kept += c;
  return kept;
}

}  // namespace

std::string request_address(std::string_view url) {
  const std::string cleaned = without_stray_blanks(url);
  const std::string_view text = cleaned;
  // Without "://" the search starts at 0, so "example.com/a b" keeps "example.com" and then writes
  // "/a%20b".
  const auto scheme_end = text.find("://");
  const std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t path_start = std::min(text.find_first_of("/\\?#", authority_start), text.size());

  std::string out(text.substr(0, path_start));
  out.reserve(text.size() + text.size() / 4);
  AddressPart part = AddressPart::path;
  for (const char c : text.substr(path_start)) {
    const auto byte = static_cast<unsigned char>(c);
    // A '#' opens the fragment from either part, and a later '#' is copied as is. A '?' starts the
    // query only from the path, so one inside the query or fragment is kept.
    if (c == '#' && part != AddressPart::fragment) {
      part = AddressPart::fragment;
      out += c;
    } else if (c == '?' && part == AddressPart::path) {
      part = AddressPart::query;
      out += c;
    } else if (c == '\\' && part == AddressPart::path) {
      out += '/';
    } else if (escaped_in(part, byte)) {
      append_escape(byte, out);
    } else {
      out += c;
    }
  }
  return out;
}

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

// Only exact "." and ".." are escaped dot by dot ("%2E", "%2E%2E"). "..." goes through
// percent_encode, which keeps dots.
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
