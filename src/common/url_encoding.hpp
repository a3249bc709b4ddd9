#pragma once
// Putting outside text into URLs and form bodies.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta {

// Keeps ASCII letters, digits, '-', '.', '_' and '~'; every other byte becomes "%XX" (upper case).
std::string percent_encode(std::string_view text);

// One path segment: percent-encoded, with "." and ".." written as escapes so that they cannot
// move the request to another path.
std::string path_segment(std::string_view text);

// The application/x-www-form-urlencoded serialisation of the pairs, in the order given.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace korvanta
