/*
 * Sets only the numeric and message locale categories back to "C", so every other category keeps
 * what the environment gave it.
 */
#include "common/host_locale.hpp"

#include <clocale>

namespace korvanta {

void keep_host_texts_in_c_locale() {
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_MESSAGES, "C");
}

}  // namespace korvanta
