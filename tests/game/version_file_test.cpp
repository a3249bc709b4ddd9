/*
 * Tests the pure functions that read version files: rule evaluation, argument collection, Maven
 * coordinates to paths and keys, merging a vanilla version with a loader profile, choosing each
 * library's download source, refusing names that leave the game folder, and turning asset index
 * entries into fetch items. Each test feeds literal JSON and compares the result directly, with no
 * services or files. The merge and select tests depend on each other's rules: the merge puts
 * loader libraries first, and selection keeps one entry per key.
 */
#include <gtest/gtest.h>

#include "game/game_files.hpp"
#include "game/version_file.hpp"

namespace korvanta {
namespace {

TEST(VersionFile, RulesAllowTakesTheLastApplicableRule) {
  const struct {
    const char* rules;
    bool allowed;
  } cases[] = {
      {"null", true},
      {"{}", true},
      {"[]", false},
      {R"([{"action":"allow"}])", true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", true},
      {R"([{"action":"allow","os":{"name":"linux","arch":"x86"}}])", false},
      {R"([{"action":"allow","os":{"name":5,"versionRange":{}}}])", true},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false},
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", true},
      {R"([{"os":{"name":"linux"}}])", false},
      {R"([5])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rules_allow(Json::parse(c.rules)), c.allowed) << c.rules;
}

TEST(VersionFile, CollectArgumentsKeepsStringsAndAllowedValues) {
  std::vector<std::string> out;
  // "--a" is kept. The allowed object gives "--b" and "x" but drops the number 3, and the bare 5
  // is dropped. "--c" has no rules and is kept. The osx-only "--mac" is excluded.
  collect_arguments(Json::parse(R"(["--a",{"rules":[{"action":"allow"}],"value":["--b","x",3]},5,{"value":"--c"},
                                    {"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"--mac"}])"),
                    out);
  EXPECT_EQ(out, (std::vector<std::string>{"--a", "--b", "x", "--c"}));
}

TEST(VersionFile, MavenPathAndKey) {
  // Dots in the group become slashes. A classifier is appended to the file name and "@zip" changes
  // the extension. A fifth part is ignored, and fewer than three parts give nullopt.
  EXPECT_EQ(maven_path("org.ow2.asm:asm:9.8"), "org/ow2/asm/asm/9.8/asm-9.8.jar");
  EXPECT_EQ(maven_path("a.b:c:1:natives-windows@zip"), "a/b/c/1/c-1-natives-windows.zip");
  EXPECT_EQ(maven_path("a:b:c:d:e"), "a/b/c/b-c-d.jar");
  EXPECT_EQ(maven_path("a:b"), std::nullopt);
  // A key is group:artifact, plus the classifier when there is one, so versions of one library
  // share a key. A name without colons is returned unchanged.
  EXPECT_EQ(library_key("net.fabricmc:fabric-loader:0.16.0"), "net.fabricmc:fabric-loader");
  EXPECT_EQ(library_key("x:y:1:natives-windows"), "x:y:natives-windows");
  EXPECT_EQ(library_key("plain@zip"), "plain@zip");
}

TEST(VersionFile, MergePutsLoaderLibrariesFirstAndLoaderArgumentsLast) {
  const Json vanilla = Json::parse(R"({"id":"26.3","mainClass":"V","type":"release","assetIndex":{"id":"32"},
    "libraries":[{"name":"org.ow2.asm:asm:9.8"},{"name":"v:lib:1"}],
    "arguments":{"game":["--v"],"jvm":["-Dv"]}})");
  const Json profile = Json::parse(R"({"id":"fabric-26.3","mainClass":"L","type":null,"assetIndex":{"id":"x"},
    "libraries":[{"name":"org.ow2.asm:asm:9.9"}],"arguments":{"game":["--l"]}})");
  const Json merged = merge_version_json(vanilla, profile);
  // The profile's id and mainClass win. Its null type keeps vanilla's "release". Vanilla's
  // assetIndex is kept over the profile's. Game arguments are vanilla's followed by the loader's,
  // and jvm stays vanilla's when the profile has none.
  EXPECT_EQ(merged["id"], "fabric-26.3");
  EXPECT_EQ(merged["mainClass"], "L");
  EXPECT_EQ(merged["type"], "release");
  EXPECT_EQ(merged["assetIndex"]["id"], "32");
  EXPECT_EQ(merged["arguments"]["game"], Json::parse(R"(["--v","--l"])"));
  EXPECT_EQ(merged["arguments"]["jvm"], Json::parse(R"(["-Dv"])"));

  // Both asm entries share the key org.ow2.asm:asm. Selection keeps one per key and the merge put
  // the loader's 9.9 first, so 9.9 replaces 9.8 and leads the list.
  const auto libraries = select_libraries(merged, "https://libraries.example");
  ASSERT_EQ(libraries.size(), 2u);
  EXPECT_EQ(libraries[0].path, "org/ow2/asm/asm/9.9/asm-9.9.jar");
  EXPECT_EQ(libraries[1].key, "v:lib");

  const Json bare = merge_version_json(Json::parse(R"({"id":"26.3"})"), nullptr);
  EXPECT_EQ(bare["libraries"], Json::array());
  EXPECT_EQ(bare["arguments"], Json::parse(R"({"game":[],"jvm":[]})"));
}

TEST(VersionFile, SelectLibrariesByForm) {
  const Json merged = Json::parse(R"({"libraries":[
    {"name":"a:art:1","downloads":{"artifact":{"path":"a/art/1/art-1.jar","url":"https://x/a.jar","sha1":"s"}}},
    {"name":"a:natives-old:1","downloads":{"classifiers":{}}},
    {"name":"a:mac:1","rules":[{"action":"allow","os":{"name":"osx"}}]},
    {"name":"a:repo:1","url":"https://repo.example/maven"},
    {"name":"a:central:1","sha1":"c"},
    {"name":"a:empty:1","downloads":{"artifact":{"path":"a/empty/1/empty-1.jar","url":""}}},
    {"name":"a:art:2"},
    {"name":"bad"}]})");
  // An artifact's path, url and sha1 are used as given. A classifiers-only entry, an osx-only
  // entry and the unparseable "bad" are dropped. A "url" field is joined with the Maven path;
  // otherwise the passed base is used, with its trailing slash not doubled. A top-level sha1 is
  // kept. An empty artifact url stays empty. The second a:art is dropped as a repeat of its key.
  const auto libraries = select_libraries(merged, "https://libs.example/");
  const std::vector<LibraryEntry> expected = {
      {"a:art", "a/art/1/art-1.jar", "https://x/a.jar", "s"},
      {"a:repo", "a/repo/1/repo-1.jar", "https://repo.example/maven/a/repo/1/repo-1.jar", std::nullopt},
      {"a:central", "a/central/1/central-1.jar", "https://libs.example/a/central/1/central-1.jar", "c"},
      {"a:empty", "a/empty/1/empty-1.jar", "", std::nullopt},
  };
  EXPECT_EQ(libraries, expected);
}

TEST(VersionFile, NamesThatLeaveTheGameFolderAreRefused) {
  // The refused paths are parent steps, an absolute path, an empty segment, a backslash, a newline
  // and the empty path.
  for (const char* path : {"../x.jar", "a/../../x.jar", "/etc/passwd", "a//b.jar", "a\\b.jar", "a/\n.jar", ""})
    EXPECT_FALSE(check_library_paths({{"k", path, "u", std::nullopt}})) << path;
  EXPECT_TRUE(check_library_paths({{"k", "org/ow2/asm/asm/9.8/asm-9.8.jar", "u", std::nullopt}}));
  // A library name can smuggle ".." in through its artifact.
  const auto smuggled = select_libraries(Json::parse(R"({"libraries":[{"name":"a:..:1"}]})"), "https://l/");
  const auto refused = check_library_paths(smuggled);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The version file names a library path that leads outside the game folder: a/../1/..-1.jar");

  EXPECT_TRUE(check_version_id("26.3"));
  EXPECT_FALSE(check_version_id("../26.3"));
  EXPECT_FALSE(check_version_id(".."));
  EXPECT_FALSE(check_logging_file_id("../client.xml"));
  EXPECT_FALSE(check_asset_index_id("a/b"));
}

// An odd hash is skipped or taken, never the end of the launch; only one that would put its object
// outside the objects folder is refused.
TEST(AssetIndex, OddHashesAreTakenOrSkippedAndOnlyEscapesRefused) {
  const AssetIndex objects = Json::parse(R"({
    "a": {"hash": "0123456789abcdef0123456789abcdef01234567"},
    "b": {"hash": "0123456789abcdef0123456789abcdef01234567"},
    "c": {"hash": "XYZ-not-hex"},
    "d": {"hash": "ab"},
    "e": {"hash": "a\u00e9bc"},
    "f": {"hash": "\u00e9bc"},
    "g": {"hash": 12},
    "h": {"size": 3},
    "i": {"hash": "sp ace?#"}
  })");
  // a and b share a hash and yield one item. Non-string or missing hashes (g, h) and "ab" are
  // skipped. A hash whose first two bytes would split a character (e) is skipped. Odd but
  // contained hashes (c, f, i) are taken.
  const auto items = asset_objects(objects, "/m/assets", "https://r");
  ASSERT_TRUE(items) << items.error();
  std::vector<std::pair<std::string, std::string>> got;
  // Each URL is the base, the hash's first two bytes, and the percent-encoded hash. Each path
  // keeps the hash raw under objects/<prefix>.
  for (const FetchItem& item : *items) got.emplace_back(item.url, item.path.string());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"https://r/01/0123456789abcdef0123456789abcdef01234567",
       "/m/assets/objects/01/0123456789abcdef0123456789abcdef01234567"},
      {"https://r/XY/XYZ-not-hex", "/m/assets/objects/XY/XYZ-not-hex"},
      {"https://r/%C3%A9/%C3%A9bc", "/m/assets/objects/\u00e9/\u00e9bc"},  // two bytes, one whole character
      {"https://r/sp/sp%20ace%3F%23", "/m/assets/objects/sp/sp ace?#"},
  };
  EXPECT_EQ(got, expected);

  // A hash that climbs out, is dot-only, starts with "..", or holds a slash ends the call with an
  // error that names the hash.
  for (const char* hash : {"ab/../../x", "../../etc/passwd", "...", "..x", "abc/def"}) {
    const auto refused = asset_objects(Json{{"x", {{"hash", hash}}}}, "/m/assets", "https://r");
    ASSERT_FALSE(refused) << hash;
    EXPECT_EQ(refused.error(),
              std::string("The asset index names an object that leads outside the game folder: ") + hash);
  }
}

}  // namespace
}  // namespace korvanta
