/*
 * Checks the pure helpers that choose and fetch server software, using hand-written JSON answers
 * and expected results. parse_version_parts turns version text into numbers, and
 * pick_latest_release compares those numbers to choose a release. The paper, leaf, fabric and
 * sponge helpers each read a single answer, giving either a download detail or a fixed error text.
 * The last test covers the type-name check, the cache path and the unsupported-type text.
 */
#include "servers/server_software.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

using Parts = std::vector<std::uint32_t>;

// Each dot-separated part must be a whole unsigned number, with an optional leading plus, that
// fits 32 bits; any other part becomes 0. So "" gives {0}, the empty tail of "2." gives 0, "0-rc1"
// gives 0, and 99999999999 overflows to 0 while 4294967295 is kept.
TEST(ServerSoftware, VersionPartsAreNumbersOrZero) {
  struct Case {
    const char* text;
    Parts parts;
  };
  const Case cases[] = {
      {"1.21", {1, 21}},      {"1.21.0", {1, 21, 0}}, {"", {0}},          {"2.", {2, 0}},
      {"+5.x", {5, 0}},       {"99999999999", {0}},   {"4294967295", {4294967295u}},
      {"3.4.0-rc1", {3, 4, 0}}, {"-1.+.1a", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_parts(c.text), c.parts) << c.text;
}

// Entries containing "-SNAPSHOT" and values that aren't strings are skipped. The rest are compared
// by their parsed parts, so 3.10.0 beats 3.9.0 and "3.4" ({3,4}) is below "3.4.0". On a tie the
// later visited entry wins, and keys are visited in byte order: "b" comes after "a", so its "1.0"
// replaces "1.0-x".
TEST(ServerSoftware, ProxyPicksTheGreatestStableRelease) {
  struct Case {
    const char* name;
    const char* versions;
    std::optional<std::string> pick;
  };
  const Case cases[] = {
      {"snapshots skipped", R"({"3.3.0":["3.3.0-SNAPSHOT"],"3.4.0":["3.4.0","3.4.0-SNAPSHOT"]})", "3.4.0"},
      {"numeric order", R"({"3":["3.9.0","3.10.0","3.2.0"]})", "3.10.0"},
      {"shorter key is smaller", R"({"3":["3.4.0","3.4"]})", "3.4.0"},
      {"equal keys: last visited wins", R"({"3":["3.4.0","3.4.0-rc1"]})", "3.4.0-rc1"},
      {"members visited in byte order", R"({"b":["1.0"],"a":["1.0-x"]})", "1.0"},
      {"non-strings and non-arrays skipped", R"({"a":"9.9","b":[9,null,"1.2"]})", "1.2"},
      {"only snapshots", R"({"3":["3.4.0-SNAPSHOT"]})", std::nullopt},
      {"not an object", R"(["1.0"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_latest_release(Json::parse(c.versions)), c.pick) << c.name;
}

// Only builds[0] is examined. Its empty downloads fail even though the second build has a jar, and
// an empty array or an object fails with the same text.
TEST(ServerSoftware, PaperLooksOnlyAtTheFirstBuild) {
  const auto later_has_it = Json::parse(R"([
    {"id": 2, "downloads": {}},
    {"id": 1, "downloads": {"server:default": {"name": "p.jar", "url": "https://x/p.jar"}}}])");
  for (const auto& builds : {Json::array(), later_has_it, Json::object()}) {
    const auto url = paper_first_build(builds, "paper", "26.3");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "paper has no builds for 26.3 yet.");
  }
  // The result carries the url and the sha256 of the "server:default" download.
  const auto build = paper_first_build(Json::parse(R"([{"id": 7, "channel": "STABLE", "downloads":
      {"server:default": {"name": "p.jar", "checksums": {"sha256": "ab"}, "size": 3, "url": "https://x/p.jar"}}}])"),
                                       "paper", "26.3");
  ASSERT_TRUE(build);
  EXPECT_EQ(build->url, "https://x/p.jar");
  EXPECT_EQ(build->sha256, "ab");
}

// The URL is the base, then the build number of the last entry in "builds", then "/downloads/" and
// the primary name. The number must be a non-negative whole number, and the name must be a string
// with no path steps.
TEST(ServerSoftware, LeafNeedsAWholeBuildNumberAndAName) {
  const std::string base = "https://leaf/v2/projects/leaf/versions/26.3/builds";
  const auto answer = [](const char* build, const char* name) {
    return Json::parse(std::string(R"({"builds":[{"build":1},{"build":)") + build +
                       R"(,"downloads":{"primary":{"name":)" + name + "}}}]}");
  };
  const auto good = leaf_download_url(answer("12", "\"leaf-26.3-12.jar\""), base);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, base + "/12/downloads/leaf-26.3-12.jar");
  for (const auto& bad : {answer("12.5", "\"a.jar\""), answer("-3", "\"a.jar\""), answer("12", "5"),
                          answer("12", "\"../../x\"")})
    EXPECT_EQ(leaf_download_url(bad, base).error(), "Unexpected Leaf response.");
  // An empty builds array, a top-level array and a builds object all count as having no builds.
  for (const char* none : {R"({"builds":[]})", "[]", R"({"builds":{}})"})
    EXPECT_EQ(leaf_download_url(Json::parse(none), base).error(), "Leaf has no builds for this version yet.");
}

// The first entry whose "stable" is the boolean true wins. Failing that, the first entry's version
// string is used.
TEST(ServerSoftware, FabricPrefersStableElseFirst) {
  // The documented sample: the first entry is the stable one.
  const auto loaders = Json::parse(R"([
    {"loader": {"separator": "+build.", "build": 155, "maven": "net.fabricmc:fabric-loader:0.4.8+build.155",
                "version": "0.4.8+build.155", "stable": false}},
    {"loader": {"separator": "+build.", "build": 154, "maven": "net.fabricmc:fabric-loader:0.4.8+build.154",
                "version": "0.4.8+build.154", "stable": true}}])");
  EXPECT_EQ(fabric_loader_version(loaders).value(), "0.4.8+build.154");
  auto none_stable = loaders;
  // With the string "true" nothing counts as stable, so the first entry, build 155, is chosen.
  none_stable[1]["loader"]["stable"] = "true";  // a string is not true
  EXPECT_EQ(fabric_loader_version(none_stable).value(), "0.4.8+build.155");
  // A missing or non-string version, or an empty or non-array list, gives the error.
  for (const char* bad : {"[]", "{}", R"([{"loader": {"version": 5}}])"})
    EXPECT_EQ(fabric_loader_version(Json::parse(bad)).error(), "Fabric has no loader for this version yet.");

  const auto installers = Json::parse(R"([
    {"url": "https://maven/fabric-installer-1.1.0.jar", "maven": "net.fabricmc:fabric-installer:1.1.0",
     "version": "1.1.0", "stable": false},
    {"url": "https://maven/fabric-installer-1.0.3.jar", "maven": "net.fabricmc:fabric-installer:1.0.3",
     "version": "1.0.3", "stable": true}])");
  EXPECT_EQ(fabric_installer_version(installers).value(), "1.0.3");
  // An entry without a "version" string is refused even when it is stable.
  for (const char* bad : {"[]", "null", R"([{"stable": true}])"})
    EXPECT_EQ(fabric_installer_version(Json::parse(bad)).error(), "Couldn't find the Fabric installer.");
}

// Artifact keys are read in byte order, so RC1 is taken even though it is written second.
TEST(ServerSoftware, SpongeTakesTheFirstBuildAndTheUniversalJar) {
  const auto versions = Json::parse(R"({"artifacts": {
      "26.3-17.0.0-RC2": {"tagValues": {"minecraft": "26.3"}, "recommended": false},
      "26.3-17.0.0-RC1": {"tagValues": {"minecraft": "26.3"}, "recommended": false}},
    "offset": 0, "limit": 1, "size": 2})");
  EXPECT_EQ(sponge_build_name(versions).value(), "26.3-17.0.0-RC1");
  for (const char* bad : {R"({"artifacts": {}})", "[]", R"({"artifacts": []})"})
    EXPECT_EQ(sponge_build_name(Json::parse(bad)).error(), "SpongeVanilla has no build for this version yet.");

  // Only the asset with both classifier "universal" and extension "jar" is picked, which passes
  // over the universal zip.
  const auto version = Json::parse(R"({"coordinates": {}, "assets": [
      {"classifier": "", "downloadUrl": "https://repo/plain.jar", "md5": "", "sha1": "", "extension": "jar"},
      {"classifier": "universal", "downloadUrl": "https://repo/u.zip", "md5": "", "sha1": "", "extension": "zip"},
      {"classifier": "universal", "downloadUrl": "https://repo/u.jar", "md5": "m", "sha1": "abc", "extension": "jar"}],
    "recommended": false})");
  const auto asset = sponge_universal_jar(version);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->url, "https://repo/u.jar");
  EXPECT_EQ(asset->sha1, "abc");
  // A non-array "assets", or a matching asset with no downloadUrl, gives the download error.
  for (const char* bad : {R"({"assets": {}})", R"({"assets": [{"classifier": "universal", "extension": "jar"}]})"})
    EXPECT_EQ(sponge_universal_jar(Json::parse(bad)).error(), "Couldn't find the SpongeVanilla download.");
}

// Plain names use only lower-case ASCII letters, digits and hyphens, and can't be empty. Capitals,
// slashes, dots, spaces, newlines and non-ASCII bytes are all refused.
TEST(ServerSoftware, OnlyPlainLowerCaseTypesNameAFile) {
  for (const char* plain : {"paper", "pufferfish", "neo-forge2"}) EXPECT_TRUE(is_plain_type_name(plain)) << plain;
  for (const char* other : {"", "Paper", "../x", "a/b", "a b", ".", "p\naper", "caf\xc3\xa9"})
    EXPECT_FALSE(is_plain_type_name(other)) << other;
  // The cache file is "server-<type>-26.3.jar" inside the given directory.
  EXPECT_EQ(server_cache_file("/srv", "paper"), Path("/srv/server-paper-26.3.jar"));
  EXPECT_EQ(unsupported_type_text("Paper"), "\"Paper\" servers aren't supported for 26.3.");
}

}  // namespace
}  // namespace korvanta
