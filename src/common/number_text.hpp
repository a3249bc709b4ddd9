#pragma once
// Number texts that read the same in every locale. printf and iostreams follow LC_NUMERIC, which
// the window's toolkit sets from the user's environment ("10,0" under a German locale); the page,
// peers and files expect one form.

#include <string>

namespace korvanta {

// `value` with exactly `fraction_digits` digits after a '.' ("%.1f" in the C locale).
std::string fixed_number_text(double value, int fraction_digits);
// `value` with up to `significant_digits` digits, exponent where shorter ("%.17g" in the C locale).
std::string general_number_text(double value, int significant_digits);

}  // namespace korvanta
