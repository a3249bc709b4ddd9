#pragma once

#include <string>
#include <string_view>

namespace korvanta {

bool is_valid_utf8(std::string_view text);

// Replaces every invalid sequence with U+FFFD, as a lossy decoder does.
std::string utf8_lossy(std::string_view bytes);

// The longest start of `text` of at most `max_bytes` bytes that splits no UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace korvanta
