/*
 * Checks the helpers that build the game's command line: JVM arguments with memory and user flags,
 * the fallback arguments, the classpath, placeholder substitution, the main class, and the logged
 * line with the token hidden and its length capped.
 */
#include <gtest/gtest.h>

#include "game/command_line.hpp"

namespace korvanta {
namespace {

// An empty optional stands for no logging argument; when one is given it is placed last, after the
// version's own JVM arguments.
const std::optional<std::string> kNoLogging;

TEST(CommandLine, MemoryAndUserArgumentsComeFirst) {
  const Json merged = Json::parse(R"({"arguments":{"jvm":["-Dv"]}})");
  // The cases show -Xms at 1024M for a 4096M maximum, but equal to the maximum for 768M and 512M;
  // user flags are split on runs of blanks and placed before the version's arguments.
  EXPECT_EQ(jvm_arguments(merged, 4096, "", kNoLogging), (std::vector<std::string>{"-Xms1024M", "-Xmx4096M", "-Dv"}));
  EXPECT_EQ(jvm_arguments(merged, 768, "  -XX:+UseG1GC   -Dfoo=1 ", std::string("-Dlog=x")),
            (std::vector<std::string>{"-Xms768M", "-Xmx768M", "-XX:+UseG1GC", "-Dfoo=1", "-Dv", "-Dlog=x"}));
  // A no-break space copied from a web page separates like a blank.
  EXPECT_EQ(jvm_arguments(merged, 768, "\u3000-XX:+UseG1GC\u00a0-Dfoo=1\t", kNoLogging),
            (std::vector<std::string>{"-Xms768M", "-Xmx768M", "-XX:+UseG1GC", "-Dfoo=1", "-Dv"}));
}

TEST(CommandLine, FallbackOnlyWhenTheVersionGivesNoJvmArguments) {
  // The fallback holds the memory flags, the natives path and the classpath, which are left as
  // placeholders for substitution later.
  const std::vector<std::string> fallback = {"-Xms512M", "-Xmx512M", "-Djava.library.path=${natives_directory}", "-cp",
                                             "${classpath}"};
  EXPECT_EQ(jvm_arguments(Json::parse("{}"), 512, "", kNoLogging), fallback);
  // The only entry is allowed on osx alone; where it is dropped no argument is left, and the test
  // expects the fallback then.
  EXPECT_EQ(jvm_arguments(Json::parse(R"({"arguments":{"jvm":[{"rules":[{"action":"allow","os":{"name":"osx"}}],
                                          "value":"-XstartOnFirstThread"}]}})"),
                          512, "", kNoLogging),
            fallback);
}

TEST(CommandLine, ClasspathDropsRepeatsAndEndsWithTheClientJar) {
  // Two libraries share one path, so the classpath keeps it once; the first library's url does not
  // affect the result.
  const std::vector<LibraryEntry> libraries = {
      {"a:x", "a/x/1/x-1.jar", "u", std::nullopt},
      {"a:y", "a/x/1/x-1.jar", "", std::nullopt},
      {"b:z", "b/z/2/z-2.jar", "", std::nullopt},
  };
  // Named from the instance folder, where the game starts: the ':' above splits nothing.
  EXPECT_EQ(build_classpath(libraries, "/d:x/minecraft", "/d:x/instances/a"),
            "../../minecraft/libraries/a/x/1/x-1.jar:../../minecraft/libraries/b/z/2/z-2.jar:"
            "../../minecraft/versions/26.3/26.3.jar");
}

TEST(CommandLine, SubstitutesEveryKnownPlaceholder) {
  const GameLogin login{"uuid-1", "Steve", "tok", "client-1", {}};
  // 20 entries are expected; ${resolution_width} is not among them and stays as written, while
  // ${auth_session} becomes "token:" plus the token and ${user_properties} becomes "{}".
  const auto map = build_substitution_map({&login, "26.3", "/d/instances/a", "/d/minecraft", "32", "CP"});
  EXPECT_EQ(map.size(), 20u);
  const std::vector<std::string> game = {"--username", "${auth_player_name}", "${auth_session}", "--accessToken",
                                         "${auth_access_token}", "${resolution_width}", "${user_properties}",
                                         "${natives_directory}/java:${classpath_separator}${library_directory}"};
  const auto args = build_command_line({"-Dgame=${game_directory}", "-cp", "${classpath}"}, "Main", game, map);
  EXPECT_EQ(args, (std::vector<std::string>{"-Dgame=/d/instances/a", "-cp", "CP", "Main", "--username", "Steve",
                                            "token:tok", "--accessToken", "tok", "${resolution_width}", "{}",
                                            "../../minecraft/natives/26.3/java::../../minecraft/libraries"}));
}

TEST(CommandLine, MainClassIsRequired) {
  EXPECT_EQ(main_class(Json::parse(R"({"mainClass":"M"})")), "M");
  // A mainClass that is not a string counts as missing.
  EXPECT_EQ(main_class(Json::parse(R"({"mainClass":5})")).error(), "No main class in the version file.");
}

TEST(CommandLine, LoggedLineHidesTheTokenEverywhereAndIsCutAt600Characters) {
  const auto redacted = redact_launch_args({"--accessToken", "tok", "token:tok", "-Dx=atokb"}, "tok");
  // Every occurrence of the token is replaced, even inside a longer word, so "token:tok" becomes
  // "<token>en:<token>".
  EXPECT_EQ(redacted, (std::vector<std::string>{"--accessToken", "<token>", "<token>en:<token>", "-Dx=a<token>b"}));

  const std::string long_arg(700, 'x');
  // A 700-character argument is cut to 600 characters.
  EXPECT_EQ(launch_args_line({long_arg}).size(), 600u);
  // Characters, not bytes: 599 ASCII and a two-byte character make 600 characters.
  const std::string mixed = std::string(599, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(launch_args_line({mixed}), std::string(599, 'a') + "\xC3\xA9");
  // Arguments are joined by one blank.
  EXPECT_EQ(launch_args_line({"a", "b"}), "a b");
}

}  // namespace
}  // namespace korvanta
