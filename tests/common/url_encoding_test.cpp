/*
 * Checks request_address against a table of URLs, and then checks that running it again on each
 * result changes nothing.
 */
#include "common/url_encoding.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(RequestAddress, EscapesWhatEachPartMustAndKeepsExistingEscapes) {
  // Each part escapes its own set: "|[]" stay in the path, "^`{}" stay in the query while blanks
  // and quotes are escaped, a lone "%" stays as written, control characters and outer blanks are
  // dropped, and backslashes before the query become slashes.
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/files/1/2/My Mod 1.0.jar", "https://h/files/1/2/My%20Mod%201.0.jar"},
      {"https://h/a%20b/c%2Fd?x=%41", "https://h/a%20b/c%2Fd?x=%41"},
      {"https://h/100%", "https://h/100%"},
      {"https://h/a\"<>^`{}|[]b", "https://h/a%22%3C%3E%5E%60%7B%7D|[]b"},
      {"https://h/p?q=a b&x='1'&y=^`{}?z", "https://h/p?q=a%20b&x=%271%27&y=^`{}?z"},
      {"https://h/p#frag ment`'#x", "https://h/p#frag%20ment%60'#x"},
      {"https://h/\xc3\x9cn\xc3\xaf" "code.jar", "https://h/%C3%9Cn%C3%AFcode.jar"},
      {"https://h/a\x01" "b\x7f", "https://h/a%01b%7F"},
      {" \x01https://h/a\tb\nc\r \x1f", "https://h/abc"},
      {"https://h\\a\\b.jar?c\\d", "https://h/a/b.jar?c\\d"},
      {"https://user@h:8443", "https://user@h:8443"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(request_address(url), expected) << url;
  // A second pass must give back the same text, so existing escapes are never escaped again.
  for (const auto& [url, expected] : cases) EXPECT_EQ(request_address(expected), expected) << expected;
}

}  // namespace
}  // namespace korvanta
