/*
 * Checks LaunchConfig::from_json, which reads launch settings from an object keyed by field name
 * or from a positional array of five to seven elements. Its refusals carry the exact wording of a
 * typed reader: missing field, invalid type, invalid value, invalid length and duplicate field.
 * base_config is a valid object with the five required keys, and each refusal case changes one
 * part of it. with_repeated_key appends a second member straight into the object's container,
 * which plain assignment would overwrite.
 */
#include <gtest/gtest.h>

#include "game/launch_config.hpp"

namespace korvanta {
namespace {

Json base_config() {
  // javaPath is a single space and jvmArgs is empty; both are accepted as plain strings.
  return Json::parse(R"({"instanceId":"a","loader":"vanilla","memoryMb":4096,"javaPath":" ","jvmArgs":""})");
}

// A JSON object holding `key` twice, as a payload parsed without merging repeated keys carries it.
Json with_repeated_key(Json object, const std::string& key, Json value) {
  // Going through the container skips the object's own keyed insert, so emplace_back leaves two
  // members with the same key, in order.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.emplace_back(key, std::move(value));
  return object;
}

TEST(LaunchConfig, ReadsTheObjectFormWithDefaults) {
  Json json = base_config();
  // An unknown key is ignored, not refused.
  json["unknown"] = 1;
  const auto config = LaunchConfig::from_json(json);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->instance_id, "a");
  EXPECT_EQ(config->memory_mb, 4096u);
  // Without content or curseforgeKey, the config reads them as an empty list and an empty string.
  EXPECT_TRUE(config->content.empty());
  EXPECT_EQ(config->curseforge_key, "");

  // Content items may mix forms: an object with named fields, or an array holding id, source, kind
  // and enabled in that order.
  json["content"] = Json::parse(R"([{"id":"modrinth:x","source":"modrinth","kind":"mod","enabled":true},
                                     ["curseforge:1","curseforge","shader",false]])");
  json["curseforgeKey"] = "k";
  const auto full = LaunchConfig::from_json(json);
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->content.size(), 2u);
  EXPECT_EQ(full->content[1].kind, "shader");
  EXPECT_FALSE(full->content[1].enabled);
  EXPECT_EQ(full->curseforge_key, "k");
}

TEST(LaunchConfig, ReadsTheArrayFormOfFiveToSevenElements) {
  // Positions run instanceId, loader, memoryMb, javaPath, jvmArgs, then content and curseforgeKey;
  // the five-element form ends at jvmArgs.
  const auto five = LaunchConfig::from_json(Json::parse(R"(["a","fabric",1024,"","-Dx=1"])"));
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five->loader, "fabric");
  EXPECT_EQ(five->jvm_args, "-Dx=1");
  const auto seven = LaunchConfig::from_json(Json::parse(R"(["a","fabric",1024,"","",[],"key"])"));
  ASSERT_TRUE(seven) << seven.error();
  EXPECT_EQ(seven->curseforge_key, "key");
}

TEST(LaunchConfig, RefusalsGiveTheTypedReaderTexts) {
  // Starts from the valid base and overwrites one key, so each case fails for one reason only.
  auto with = [](const char* key, Json value) {
    Json json = base_config();
    json[key] = std::move(value);
    return json;
  };
  Json without_loader = base_config();
  without_loader.erase("loader");
  // Each input must fail with exactly this text. memoryMb must fit u32, so -1 and 4294967296
  // (2^32) are out-of-range values, while 1.5 is the wrong type. Too few elements name the full
  // size the struct wants (4 for ContentItem, 7 for LaunchConfig, even though 5 are accepted),
  // while too many say "fewer elements".
  const struct {
    Json input;
    const char* text;
  } cases[] = {
      {without_loader, "missing field `loader`"},
      {with("curseforgeKey", nullptr), "invalid type: null, expected a string"},
      {with("content", nullptr), "invalid type: null, expected a sequence"},
      {with("content", Json::object()), "invalid type: map, expected a sequence"},
      {with("memoryMb", -1), "invalid value: integer `-1`, expected u32"},
      {with("memoryMb", 4294967296LL), "invalid value: integer `4294967296`, expected u32"},
      {with("memoryMb", 1.5), "invalid type: floating point `1.5`, expected u32"},
      {with("content", Json::parse("[5]")), "invalid type: integer `5`, expected struct ContentItem"},
      {with("content", Json::parse(R"([{"id":"x","source":"modrinth","kind":"mod"}])")),
       "missing field `enabled`"},
      {with("content", Json::parse(R"([["x","modrinth","mod",true,1]])")),
       "invalid length 5, expected fewer elements in array"},
      {with("content", Json::parse(R"([["x","modrinth","mod"]])")),
       "invalid length 3, expected struct ContentItem with 4 elements"},
      {with("content", Json::parse(R"([["x","modrinth","mod","yes"]])")),
       "invalid type: string \"yes\", expected a boolean"},
      {Json::parse(R"(["a","vanilla",1024,""])"), "invalid length 4, expected struct LaunchConfig with 7 elements"},
      {Json::parse(R"(["a","vanilla",1024,"","",[],"",8])"), "invalid length 8, expected fewer elements in array"},
      {Json::parse(R"("config")"), "invalid type: string \"config\", expected struct LaunchConfig"},
      {with_repeated_key(base_config(), "loader", "fabric"), "duplicate field `loader`"},
  };
  for (const auto& c : cases) {
    const auto config = LaunchConfig::from_json(c.input);
    // The input is printed compactly so a failing case can be told apart from the others.
    ASSERT_FALSE(config) << to_compact_json(c.input);
    EXPECT_EQ(config.error(), c.text) << to_compact_json(c.input);
  }
}

}  // namespace
}  // namespace korvanta
