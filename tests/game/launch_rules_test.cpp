/*
 * Checks two launch rules: the Java major version read from javaVersion.majorVersion, which is 21
 * when absent, not an object, negative or a string, and the exit-code message, which is none for
 * zero.
 */
#include <gtest/gtest.h>

#include "game/game_status.hpp"
#include "game/version_file.hpp"

namespace korvanta {
namespace {

TEST(LaunchRules, RequiredJavaMajorFallsBackTo21) {
  const struct {
    const char* version;
    std::uint32_t major;
  } cases[] = {
      {R"({"javaVersion":{"majorVersion":25}})", 25},
      {R"({})", 21},
      {R"({"javaVersion":25})", 21},
      {R"({"javaVersion":{"majorVersion":-1}})", 21},
      {R"({"javaVersion":{"majorVersion":"17"}})", 21},
      {R"({"javaVersion":{"majorVersion":4294967313}})", 17},  // its low 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(required_java_major(Json::parse(c.version)), c.major) << c.version;
}

TEST(LaunchRules, ExitCodeMessageShowsTheSignedCode) {
  EXPECT_EQ(exit_code_message(0), std::nullopt);
  EXPECT_EQ(exit_code_message(1), "The game closed with exit code 1. Check the Logs tab.");
  // 0xC000013A is 3221225786 unsigned; cast to int32 it becomes 3221225786 − 4294967296 =
  // −1073741510, the number the message shows.
  EXPECT_EQ(exit_code_message(static_cast<std::int32_t>(0xC000013Au)),
            "The game closed with exit code -1073741510. Check the Logs tab.");
}

}  // namespace
}  // namespace korvanta
