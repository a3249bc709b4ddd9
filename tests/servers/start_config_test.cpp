/*
 * Checks how a start request's JSON becomes a StartConfig: which fields are required, what the
 * optional ones default to, and the error text for each malformed value. It also checks how a
 * console command is trimmed and has its leading slashes dropped.
 */
#include "servers/start_config.hpp"

#include <gtest/gtest.h>

#include "servers/server_commands.hpp"
#include "common/whitespace.hpp"

namespace korvanta {
namespace {

// Holds every required field plus an unknown key, which reading must ignore.
Json minimal() {
  return Json::parse(R"({"id": "srv", "serverType": "paper", "port": 25565, "memoryMb": 2048,
                         "javaPath": "", "eulaAccepted": true, "somethingElse": 1})");
}

// If properties, jvmArgs, aikarFlags and autoRestart are absent, the config gets an empty map, an
// empty string and false.
TEST(StartConfig, OptionalFieldsDefaultAndUnknownKeysAreIgnored) {
  const auto config = StartConfig::from_json(minimal());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->port, 25565);
  EXPECT_TRUE(config->properties.empty());
  EXPECT_EQ(config->jvm_args, "");
  EXPECT_FALSE(config->aikar_flags);
  EXPECT_FALSE(config->auto_restart);

  auto full = minimal();
  full["properties"] = Json::parse(R"({"motd": "hi", "pvp": "false"})");
  full["autoRestart"] = true;
  const auto read = StartConfig::from_json(full);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->properties, (ServerProperties{{"motd", "hi"}, {"pvp", "false"}}));
  EXPECT_TRUE(read->auto_restart);
}

// Each case changes one key of the minimal record and expects that exact error text.
TEST(StartConfig, MalformedRecordsAreRefused) {
  struct Case {
    const char* key;
    // A null value means the key is erased rather than set.
    Json value;  // null: remove the key
    const char* error;
  };
  const Case cases[] = {
      {"javaPath", nullptr, "missing field `javaPath`"},
      {"port", 70000, "invalid value: integer `70000`, expected u16"},
      {"eulaAccepted", "yes", "invalid type: string \"yes\", expected a boolean"},
      {"properties", Json::array(), "invalid type: sequence, expected a map"},
      {"properties", Json::parse(R"({"motd": 5})"), "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto config = minimal();
    if (c.value.is_null()) config.erase(c.key);
    else config[c.key] = c.value;
    const auto read = StartConfig::from_json(config);
    ASSERT_FALSE(read) << c.key;
    EXPECT_EQ(read.error(), c.error);
  }
  // A top-level value that isn't an object is refused before any field is read.
  EXPECT_EQ(StartConfig::from_json(Json::array()).error(), "invalid type: sequence, expected struct StartConfig");
}

// Whitespace is trimmed from both ends, then every leading slash is dropped, so "///" leaves "".
// Slashes inside the command stay.
TEST(ConsoleCommand, TrimsAndDropsLeadingSlashes) {
  EXPECT_EQ(console_command_text("  /list  "), "list");
  EXPECT_EQ(console_command_text("//say hi"), "say hi");
  EXPECT_EQ(console_command_text("///"), "");
  // The escaped bytes in front are trimmed just as the trailing tab is.
  EXPECT_EQ(console_command_text("\xe3\x80\x80say a/b\t"), "say a/b");
  EXPECT_EQ(trim_whitespace("\xc2\xa0x\xc2\xa0"), "x");
}

}  // namespace
}  // namespace korvanta
