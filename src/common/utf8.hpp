#pragma once

#include <string>
#include <string_view>

namespace korvanta {

bool is_valid_utf8(std::string_view text);

// Replaces every invalid sequence with U+FFFD, as a lossy decoder does.
std::string utf8_lossy(std::string_view bytes);

}  // namespace korvanta
