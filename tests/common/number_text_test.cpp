#include "common/number_text.hpp"

#include <cstdlib>
#include <string>

#include <langinfo.h>
#include <locale.h>

#include <gtest/gtest.h>

#include "common/json_read.hpp"

namespace korvanta {
namespace {

void expect_c_locale_forms() {
  EXPECT_EQ(fixed_number_text(10.0, 1), "10.0");
  EXPECT_EQ(fixed_number_text(1536.0 / 1024.0, 1), "1.5");
  EXPECT_EQ(fixed_number_text(0.04, 1), "0.0");
  EXPECT_EQ(fixed_number_text(-2.25, 2), "-2.25");
  EXPECT_EQ(general_number_text(0.1, 17), "0.10000000000000001");
  EXPECT_EQ(general_number_text(1e20, 17), "1e+20");
  EXPECT_EQ(describe_json_value(Json(2.5)), "floating point `2.5`");
}

TEST(NumberText, ReadsAsInTheCLocale) { expect_c_locale_forms(); }

// The suites that write texts run once more under a German locale (tests/CMakeLists.txt). There the
// number forms hold also on a thread that uses that locale for itself, and a locale missing on the
// machine fails rather than letting the run pass without testing anything.
TEST(NumberText, ReadsTheSameUnderACommaLocale) {
  if (!std::getenv("KORVANTA_COMMA_LOCALE_RUN")) GTEST_SKIP() << "only in the comma-locale run";
  const locale_t users = ::newlocale(LC_ALL_MASK, "", nullptr);
  ASSERT_NE(users, locale_t{}) << "the comma locale is missing";
  EXPECT_STREQ(::nl_langinfo_l(RADIXCHAR, users), ",");
  const locale_t before = ::uselocale(users);
  expect_c_locale_forms();
  ::uselocale(before);
  ::freelocale(users);
}

}  // namespace
}  // namespace korvanta
