// The window's toolkit takes the locale from the user's environment at start, and the host then
// keeps its own texts in the C locale; the tests start the same way, so a run under a user's
// locale sees the texts that user would see.

#include <clocale>

#include <gmock/gmock.h>

#include "common/host_locale.hpp"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  korvanta::keep_host_texts_in_c_locale();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
