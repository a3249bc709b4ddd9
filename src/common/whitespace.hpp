#pragma once
// White space as the page's text fields can hold it: ASCII and Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

std::string_view trim_whitespace(std::string_view text);
// The words between runs of white space; no quoting.
std::vector<std::string> split_whitespace(std::string_view text);

}  // namespace korvanta
