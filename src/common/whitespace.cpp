/*
 * Finds ASCII and Unicode white space in UTF-8 text by decoding one character at either end.
 * whitespace_before_end finds where the last character begins and reuses whitespace_at on it.
 * Trimming repeats both until neither matches, and splitting cuts words at each white space
 * character.
 */
#include "common/whitespace.hpp"

#include <cstdint>

namespace korvanta {

namespace {

bool is_whitespace_code_point(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The length of the white space character at the start of `text`, or 0.
std::size_t whitespace_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return is_whitespace_code_point(byte) ? 1 : 0;
  // The lead byte sets the length and keeps its bits under 0x7F >> length. For E3 80 80, 0xE3 &
  // 0x0F gives 3, and two six-bit steps make 0x3000.
  std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 0;
  if (length == 0 || text.size() < length) return 0;
  std::uint32_t code = byte & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  return is_whitespace_code_point(code) ? length : 0;
}

// The length of the white space character that ends `text`, or 0.
std::size_t whitespace_before_end(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto tail = text.substr(text.size() - length);
    // Continuation bytes are stepped over to reach the last character's lead byte. That lead alone
    // decides, so a broken or non-space ending gives 0, not a shorter match.
    if ((static_cast<unsigned char>(tail[0]) & 0xc0) == 0x80) continue;
    return whitespace_at(tail) == length ? length : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  while (const auto n = whitespace_at(text)) text.remove_prefix(n);
  while (const auto n = whitespace_before_end(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  while (!text.empty()) {
    // Other bytes are copied one by one, so a multi-byte character is rebuilt whole in the word.
    if (const auto n = whitespace_at(text)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      text.remove_prefix(n);
    } else {
      word += text.front();
      text.remove_prefix(1);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace korvanta
