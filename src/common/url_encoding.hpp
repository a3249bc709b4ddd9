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

// An address as the URL Standard's parser writes it out, so that one taken from a service's reply
// can be requested: surrounding blanks and controls dropped, tabs and line breaks removed, '\' in
// the path read as '/', and in the path, query and fragment each character of that part's
// percent-encode set escaped (a blank becomes "%20", non-ASCII bytes are escaped). Escapes already
// there stay as they are; the scheme and host are left alone.
std::string request_address(std::string_view url);

// The application/x-www-form-urlencoded serialisation of the pairs, in the order given.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace korvanta
