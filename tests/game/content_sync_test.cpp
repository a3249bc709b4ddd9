// Content synchronisation against fake Modrinth and CurseForge services.

#include "game/content_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/http.hpp"
#include "content_services.hpp"
#include "fake_services.hpp"
#include "game/content_files.hpp"
#include "game/content_lookup.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using fakes::Reply;
using testing::read_file;
using testing::run_task;
using testing::write_file;

// One id names the instance folder and also the game-log channel that the console lines are
// recorded under.
constexpr const char* kInstance = "inst";

// The key is the source and the project id joined by a colon, the form the manifest uses for its
// keys.
ContentItem modrinth(const std::string& project, const std::string& kind = "mod", bool enabled = true) {
  return {"modrinth:" + project, "modrinth", kind, enabled};
}

ContentItem curseforge(std::uint64_t mod, const std::string& kind = "mod", bool enabled = true) {
  return {"curseforge:" + std::to_string(mod), "curseforge", kind, enabled};
}

class ContentSync : public ::testing::Test {
 protected:
  // The fakes are shared by every test, so routes and recorded requests from earlier tests are
  // cleared first.
  void SetUp() override { fakes.reset(); }

  Path instance() const { return app.data_dir() / "instances" / kInstance; }
  // The manifest sits in the instance's .korvanta folder and maps each placed key to its folder
  // and file.
  Path manifest_file() const { return instance() / ".korvanta" / "content.json"; }
  Json manifest() const { return Json::parse(read_file(manifest_file())); }

  // The task must succeed even when items fail: item failures only show as "Skipped" lines on the
  // console.
  void sync(std::vector<ContentItem> content, const std::string& loader = "fabric", const std::string& key = "") {
    LaunchConfig config;
    config.instance_id = kInstance;
    config.loader = loader;
    config.content = std::move(content);
    config.curseforge_key = key;
    ASSERT_TRUE(run_task(sync_content(app, kInstance, instance(), config)).has_value());
  }

  std::vector<std::string> console() const { return app.lines("game-log", kInstance); }
  std::vector<std::string> paths(const std::string& service) const {
    std::vector<std::string> seen;
    for (const auto& request : fakes.requests(service)) seen.push_back(request.path);
    return seen;
  }

  // The fakes come from one shared instance, while each test gets a fresh RecordingApp and so a
  // fresh data folder.
  fakes::FakeServices& fakes = fakes::shared_fakes();
  testing::RecordingApp app;
};

// Each kind has its own folder: mod to mods, resourcepack to resourcepacks, shader to shaderpacks.
// The disabled item "off" has no route, yet it brings no request and no skip line, so disabled
// items are never looked up.
TEST_F(ContentSync, PlacesEnabledContentByKindAndRecordsItInThePrettyManifest) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium-1.0.jar", "sodium bytes");
  fakes::serve_modrinth_project(fakes, "faithful", "faithful.zip", "pack bytes");
  fakes::serve_curseforge_mod(fakes, 123, "shiny.zip", "shader bytes");
  sync({modrinth("sodium"), modrinth("faithful", "resourcepack"), curseforge(123, "shader"),
        modrinth("off", "mod", false)},
       "fabric", "cf-key");

  EXPECT_EQ(read_file(instance() / "mods" / "sodium-1.0.jar"), "sodium bytes");
  EXPECT_EQ(read_file(instance() / "resourcepacks" / "faithful.zip"), "pack bytes");
  EXPECT_EQ(read_file(instance() / "shaderpacks" / "shiny.zip"), "shader bytes");
  EXPECT_EQ(manifest(), Json::parse(R"({
    "curseforge:123": {"folder": "shaderpacks", "file": "shiny.zip"},
    "modrinth:faithful": {"folder": "resourcepacks", "file": "faithful.zip"},
    "modrinth:sodium": {"folder": "mods", "file": "sodium-1.0.jar"}})"));
  // The manifest is written with two-space indentation, one key per line.
  EXPECT_NE(read_file(manifest_file()).find("\n  \"modrinth:sodium\": {\n    \"folder\": \"mods\",\n"),
            std::string::npos);

  // The last item of the list is taken first.
  EXPECT_EQ(console(),
            (std::vector<std::string>{"[Korvanta] Downloading shiny.zip", "[Korvanta] Downloading faithful.zip",
                                      "[Korvanta] Downloading sodium-1.0.jar"}));
  // Mods are asked for with the loader, packs and shaders by game version alone.
  EXPECT_EQ(paths("modrinth"),
            (std::vector<std::string>{
                "/v2/project/faithful/version?game_versions=%5B%2226.3%22%5D", "/data/faithful/versions/v-faithful/0",
                "/v2/project/sodium/version?game_versions=%5B%2226.3%22%5D&loaders=%5B%22fabric%22%5D",
                "/data/sodium/versions/v-sodium/0"}));
  // CurseForge lookups carry the key as x-api-key and ask for JSON; no Modrinth request carries
  // the key.
  const auto curse = fakes.requests("curseforge");
  ASSERT_FALSE(curse.empty());
  EXPECT_EQ(curse[0].path, "/v1/mods/123/files?gameVersion=26.3&pageSize=1");
  EXPECT_EQ(curse[0].header("x-api-key"), "cf-key");
  EXPECT_EQ(curse[0].header("accept"), "application/json");
  for (const auto& request : fakes.requests("modrinth")) EXPECT_FALSE(request.header("x-api-key")) << request.path;
}

TEST_F(ContentSync, LoaderDecidesTheModQuery) {
  // For quilt the query also asks for fabric files; the loader list is a JSON array,
  // percent-encoded like the game version.
  const std::pair<std::string, std::string> cases[] = {{"quilt", "&loaders=%5B%22quilt%22%2C%22fabric%22%5D"},
                                                       {"neoforge", "&loaders=%5B%22neoforge%22%5D"}};
  for (const auto& [loader, query] : cases)
    EXPECT_EQ(modrinth_versions_path("p", "mod", loader),
              "/v2/project/p/version?game_versions=%5B%2226.3%22%5D" + query);
  // The loader types are the numbers these cases expect; vanilla adds no loader type.
  const std::pair<std::string, std::string> types[] = {{"forge", "&modLoaderType=1"},
                                                       {"fabric", "&modLoaderType=4"},
                                                       {"quilt", "&modLoaderType=5"},
                                                       {"neoforge", "&modLoaderType=6"},
                                                       {"vanilla", ""}};
  for (const auto& [loader, query] : types)
    EXPECT_EQ(curseforge_files_path("9", "mod", loader), "/v1/mods/9/files?gameVersion=26.3&pageSize=1" + query);
  // Only mods are filtered by loader, so a resource pack gets no loader type even under forge.
  EXPECT_EQ(curseforge_files_path("9", "resourcepack", "forge"), "/v1/mods/9/files?gameVersion=26.3&pageSize=1");
  // Ids from the page cannot leave their path segment or add to the query.
  EXPECT_EQ(modrinth_versions_path("..", "shader", "fabric"),
            "/v2/project/%2E%2E/version?game_versions=%5B%2226.3%22%5D");
  // Slash, '?' and '=' in the id are percent-encoded, so the id stays one path segment.
  EXPECT_EQ(curseforge_files_path("1/../2?x=1", "shader", "fabric"),
            "/v1/mods/1%2F..%2F2%3Fx%3D1/files?gameVersion=26.3&pageSize=1");
}

// A second run with the same content must leave the request count and the manifest text as they
// were.
TEST_F(ContentSync, PresentContentCostsNoRequestAndTheManifestIsWrittenAgain) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium.jar", "bytes");
  fakes::serve_curseforge_mod(fakes, 5, "five.jar", "five");
  sync({modrinth("sodium"), curseforge(5)}, "fabric", "key");
  const std::string written = read_file(manifest_file());
  const std::size_t requests = fakes.requests().size();

  std::filesystem::remove(manifest_file().parent_path() / "content.json");
  write_file(manifest_file(), written);
  sync({modrinth("sodium"), curseforge(5)}, "fabric", "");  // no key needed for present content
  // Content whose file is present and recorded costs no lookup and no download.
  EXPECT_EQ(fakes.requests().size(), requests);
  EXPECT_EQ(read_file(manifest_file()), written);
  EXPECT_EQ(console().size(), 2u);  // only the first run's two downloads
}

// The user's own mine.jar is not in the manifest, so no run may remove it.
TEST_F(ContentSync, RemovesOnlyItsOwnFilesOfContentNoLongerWanted) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium.jar", "s");
  fakes::serve_modrinth_project(fakes, "lithium", "lithium.jar", "l");
  fakes::serve_modrinth_project(fakes, "pack", "pack.zip", "p");
  sync({modrinth("sodium"), modrinth("lithium"), modrinth("pack", "resourcepack")});
  write_file(instance() / "mods" / "mine.jar", "the user's own");

  // Vanilla wants no mods; the resource pack stays.
  sync({modrinth("sodium"), modrinth("lithium"), modrinth("pack", "resourcepack")}, "vanilla");
  // Under vanilla, mods are not wanted even when listed and enabled, so the files this sync placed
  // are removed.
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "sodium.jar"));
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "lithium.jar"));
  EXPECT_EQ(read_file(instance() / "resourcepacks" / "pack.zip"), "p");
  EXPECT_EQ(read_file(instance() / "mods" / "mine.jar"), "the user's own");
  EXPECT_EQ(manifest(), Json::parse(R"({"modrinth:pack": {"folder": "resourcepacks", "file": "pack.zip"}})"));

  // A disabled item counts as not wanted: its file goes, and the manifest becomes exactly "{}".
  sync({modrinth("pack", "resourcepack", false)});
  EXPECT_FALSE(std::filesystem::exists(instance() / "resourcepacks" / "pack.zip"));
  EXPECT_EQ(read_file(manifest_file()), "{}");
}

TEST_F(ContentSync, AKeyIsLookedUpOnceAndAFileDeletedByHandIsFetchedAgain) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium.jar", "s");
  // The same key appears three times; since the last item is taken first, the mod wins, one lookup
  // serves all three, and no resourcepacks folder is made.
  sync({modrinth("sodium", "resourcepack"), modrinth("sodium"), modrinth("sodium")});
  EXPECT_EQ(fakes.requests("modrinth").size(), 2u);                          // one lookup, one download
  EXPECT_TRUE(std::filesystem::exists(instance() / "mods" / "sodium.jar"));  // the last item came first
  EXPECT_FALSE(std::filesystem::exists(instance() / "resourcepacks"));

  std::filesystem::remove(instance() / "mods" / "sodium.jar");
  sync({modrinth("sodium")});
  EXPECT_EQ(read_file(instance() / "mods" / "sodium.jar"), "s");
  // The file deleted by hand is fetched again: one more lookup and one more download, four
  // requests in all.
  EXPECT_EQ(fakes.requests("modrinth").size(), 4u);
}

TEST_F(ContentSync, RequiredDependenciesArePlacedKeptAndRemovedWithTheirContent) {
  // a needs b (listed, but disabled) which needs c; optional and id-less dependencies are ignored.
  fakes::serve_modrinth_project(fakes, "a", "a.jar", "a",
                                {fakes::modrinth_dependency("b"), fakes::modrinth_dependency("opt", "optional"),
                                 fakes::modrinth_dependency(nullptr), fakes::modrinth_dependency("emb", "embedded")});
  fakes::serve_modrinth_project(fakes, "b", "b.jar", "b", Json::array({fakes::modrinth_dependency("c")}));
  fakes::serve_modrinth_project(fakes, "c", "c.jar", "c");
  // b is placed even though its item is disabled, because a requires it; each placed item records
  // the keys it requires.
  sync({modrinth("a"), modrinth("b", "mod", false)});
  EXPECT_EQ(manifest(), Json::parse(R"({
    "modrinth:a": {"folder": "mods", "file": "a.jar", "requires": ["modrinth:b"]},
    "modrinth:b": {"folder": "mods", "file": "b.jar", "requires": ["modrinth:c"]},
    "modrinth:c": {"folder": "mods", "file": "c.jar"}})"));
  // Optional, embedded and id-less dependencies are never requested.
  for (const auto& request : fakes.requests("modrinth")) {
    EXPECT_EQ(request.path.find("/opt/"), std::string::npos);
    EXPECT_EQ(request.path.find("/emb/"), std::string::npos);
  }

  // a is present and not looked up; its dependencies stay, and b comes back once its file has gone.
  std::filesystem::remove(instance() / "mods" / "b.jar");
  const std::size_t before = fakes.requests("modrinth").size();
  sync({modrinth("a")});
  EXPECT_EQ(read_file(instance() / "mods" / "b.jar"), "b");
  EXPECT_EQ(read_file(instance() / "mods" / "c.jar"), "c");
  // The first request after a's run is b's lookup, so a, being present, was not looked up again.
  EXPECT_EQ(paths("modrinth")[before],
            "/v2/project/b/version?game_versions=%5B%2226.3%22%5D&loaders=%5B%22fabric%22%5D");
  // Only b's lookup and download are made; c is still present and costs nothing.
  EXPECT_EQ(fakes.requests("modrinth").size(), before + 2);
  EXPECT_EQ(manifest()["modrinth:b"]["requires"], Json::array({"modrinth:c"}));

  // With nothing wanted, a and its dependencies go, and the manifest is left as "{}".
  sync({});
  for (const char* file : {"a.jar", "b.jar", "c.jar"})
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / file));
  EXPECT_EQ(read_file(manifest_file()), "{}");
}

TEST_F(ContentSync, ADependencyThatFailedIsTriedAgainWhileItsContentIsPresent) {
  fakes::serve_modrinth_project(fakes, "a", "a.jar", "a", Json::array({fakes::modrinth_dependency("lib")}));
  // lib has no route yet, so its lookup fails and is reported, while a itself is still placed.
  sync({modrinth("a")});
  EXPECT_EQ(console().back().rfind("[Korvanta] Skipped modrinth:lib: Request to ", 0), 0u) << console().back();

  fakes::serve_modrinth_project(fakes, "lib", "lib.jar", "l");
  // a is present and not fetched again, but its missing dependency is tried again on this run.
  sync({modrinth("a")});
  EXPECT_EQ(read_file(instance() / "mods" / "lib.jar"), "l");
  EXPECT_TRUE(manifest().contains("modrinth:lib"));
}

// Content whose file went and that cannot be fetched again this run is still wanted: the
// dependencies it was placed with stay, file and entry, whether its lookup or its download failed.
TEST_F(ContentSync, DependenciesStayWhenTheirContentCannotBeFetchedAgain) {
  const std::string recorded = R"({
    "modrinth:a": {"folder": "mods", "file": "a.jar", "requires": ["modrinth:b"]},
    "modrinth:b": {"folder": "mods", "file": "b.jar"}})";
  // One case fails a's lookup and the other a's download, so both ways of failing are covered.
  const struct {
    const char* failing;
    fakes::Reply reply;
  } cases[] = {
      {"/v2/project/a/version", Reply::status_only(500)},  // the lookup
      {"/data/a/versions/v-a/0", Reply::status_only(500)},  // the download
  };
  for (const auto& c : cases) {
    // Each case starts from a clean fake and rewrites the manifest and files, so the first case
    // cannot affect the second.
    fakes.reset();
    fakes::serve_modrinth_project(fakes, "a", "a.jar", "a", Json::array({fakes::modrinth_dependency("b")}));
    fakes.on("GET", "modrinth", c.failing, c.reply);
    write_file(manifest_file(), recorded);
    // a's file is removed so the sync must fetch it again, while b's file is present.
    std::filesystem::remove(instance() / "mods" / "a.jar");
    write_file(instance() / "mods" / "b.jar", "b");
    sync({modrinth("a")});
    EXPECT_EQ(read_file(instance() / "mods" / "b.jar"), "b") << c.failing;
    EXPECT_EQ(manifest()["modrinth:b"], Json::parse(R"({"folder": "mods", "file": "b.jar"})")) << c.failing;
    EXPECT_TRUE(console().back().starts_with("[Korvanta] Skipped ")) << c.failing;
  }
}

// Two keys may have placed the same file; the one no longer wanted goes without taking it along.
TEST_F(ContentSync, AFileThatAnotherEntryStillNamesIsKept) {
  write_file(manifest_file(), R"({
    "modrinth:old": {"folder": "mods", "file": "shared.jar"},
    "curseforge:7": {"folder": "mods", "file": "shared.jar"}})");
  write_file(instance() / "mods" / "shared.jar", "shared");
  // curseforge:7 is present and recorded, so the run makes no request and only drops modrinth:old.
  sync({curseforge(7)}, "fabric", "key");
  // shared.jar stays because curseforge:7 still names it, although modrinth:old also did.
  EXPECT_EQ(read_file(instance() / "mods" / "shared.jar"), "shared");
  EXPECT_EQ(manifest(), Json::parse(R"({"curseforge:7": {"folder": "mods", "file": "shared.jar"}})"));
  EXPECT_TRUE(fakes.requests("curseforge").empty());
}

TEST_F(ContentSync, DependenciesOfPacksGoToModsAndCurseForgeDependenciesFollowRelationType3) {
  // A dependency of a resource pack is a mod, so lib goes to mods, and is looked up with the
  // vanilla loader.
  fakes::serve_modrinth_project(fakes, "pack", "pack.zip", "p", Json::array({fakes::modrinth_dependency("lib")}));
  fakes::serve_modrinth_project(fakes, "lib", "lib.jar", "l");
  fakes::serve_curseforge_mod(
      fakes, 1, "one.jar", "1",
      {fakes::curseforge_dependency(2), fakes::curseforge_dependency(3, 2), fakes::curseforge_dependency(-4),
       fakes::curseforge_dependency("5"), fakes::curseforge_dependency(2.0)});
  fakes::serve_curseforge_mod(fakes, 2, "two.jar", "2");
  // Both items are packs or shaders, yet their dependencies land in mods.
  sync({modrinth("pack", "resourcepack"), curseforge(1, "shader")}, "vanilla", "key");

  EXPECT_EQ(read_file(instance() / "mods" / "lib.jar"), "l");
  EXPECT_EQ(read_file(instance() / "mods" / "two.jar"), "2");
  EXPECT_TRUE(std::filesystem::exists(instance() / "shaderpacks" / "one.jar"));
  // Index 2 is lib's lookup, after the pack's lookup and download.
  EXPECT_EQ(paths("modrinth")[2], "/v2/project/lib/version?game_versions=%5B%2226.3%22%5D&loaders=%5B%22vanilla%22%5D");
  std::vector<std::string> curse_lookups;
  // Only the /v1/ paths are lookups; the others are file downloads.
  for (const auto& path : paths("curseforge"))
    if (path.starts_with("/v1/")) curse_lookups.push_back(path);
  // Of the five dependency entries of mod 1, only mod 2 is looked up, and only once.
  EXPECT_EQ(curse_lookups, (std::vector<std::string>{"/v1/mods/1/files?gameVersion=26.3&pageSize=1",
                                                     "/v1/mods/2/files?gameVersion=26.3&pageSize=1"}));
}

// Each failure is reported after the downloads, in the reverse order of the list, and leaves its
// item out of the manifest.
TEST_F(ContentSync, FailuresAreReportedAfterTheRunAndLeaveTheItemOut) {
  const std::string modrinth_api = fakes.base_url("modrinth");
  // An empty version list means there is no version for this game version and loader.
  fakes::serve_modrinth_versions(fakes, "none", Json::array());
  fakes::serve_modrinth_versions(fakes, "nofiles", Json::array({Json{{"id", "v"}}}));
  fakes::serve_modrinth_versions(fakes, "emptyfiles", Json::array({fakes::modrinth_version(fakes, "emptyfiles", {})}));
  fakes::serve_modrinth_versions(fakes, "nourl",
                                 Json::array({fakes::modrinth_version(fakes, "nourl", {{"x.jar", "x", true, false}})}));
  // A name with a slash and the name ".." are both refused as bad file names, so nothing is
  // written outside mods.
  fakes::serve_modrinth_project(fakes, "slash", "evil/x.jar", "x");
  fakes::serve_modrinth_project(fakes, "dots", "..", "x");
  // The file's SHA-1 in the answer does not match the bytes served.
  Json corrupt = fakes::modrinth_version(fakes, "corrupt", {{"corrupt.jar", "real"}});
  corrupt["files"][0]["hashes"]["sha1"] = fakes::sha1_hex("other");
  fakes::serve_modrinth_versions(fakes, "corrupt", Json::array({corrupt}));
  // An empty file list from CurseForge means no file for this game version and loader.
  fakes.on("GET", "curseforge", "/v1/mods/1/files", Reply::json(fakes::curseforge_list(Json::array())));
  fakes.on(
      "GET", "curseforge", "/v1/mods/2/files",
      Reply::json(fakes::curseforge_list(Json::array({fakes::curseforge_file(fakes, 2, "two.jar", "2", {}, false)}))));
  fakes.on("GET", "curseforge", "/v1/mods/3/files", Reply::status_only(500));
  // A body that is not JSON fails decoding.
  fakes.on("GET", "curseforge", "/v1/mods/4/files", Reply::text("not json"));
  Json corrupt_file = fakes::curseforge_file(fakes, 5, "cf-corrupt.jar", "real");
  corrupt_file["hashes"][0]["value"] = fakes::sha1_hex("other");
  fakes::serve_curseforge_files(fakes, 5, Json::array({corrupt_file}));

  sync({modrinth("missing"),
        modrinth("none"),
        modrinth("nofiles"),
        modrinth("emptyfiles"),
        modrinth("nourl"),
        modrinth("slash"),
        modrinth("dots"),
        modrinth("corrupt"),
        curseforge(1),
        curseforge(2),
        curseforge(3),
        curseforge(4),
        curseforge(5),
        {"github:x", "github", "mod", true}},
       "fabric", "key");

  // The expected URLs are built with the same path helpers the sync uses, so they match its
  // requests exactly.
  const std::string missing_url = modrinth_api + modrinth_versions_path("missing", "mod", "fabric");
  const std::string corrupt_url = modrinth_api + "/data/corrupt/versions/v-corrupt/0";
  const std::string cf3_url = fakes.base_url("curseforge") + curseforge_files_path("3", "mod", "fabric");
  // A corrupted file is downloaded first, so its Downloading line comes before its skip line. The
  // unknown source github is reported without any request.
  EXPECT_EQ(console(),
            (std::vector<std::string>{
                "[Korvanta] Downloading cf-corrupt.jar", "[Korvanta] Downloading corrupt.jar",
                "[Korvanta] Skipped github:x: unknown source github",
                "[Korvanta] Skipped cf-corrupt.jar: Downloaded file is corrupted (checksum mismatch): " +
                    corrupt_file["downloadUrl"].get<std::string>(),
                "[Korvanta] Skipped curseforge:4: error decoding response body",
                "[Korvanta] Skipped curseforge:3: " + http_status_text(500, cf3_url),
                "[Korvanta] Skipped curseforge:2: the author doesn't allow downloads outside the CurseForge app",
                "[Korvanta] Skipped curseforge:1: no 26.3 file for this loader",
                "[Korvanta] Skipped corrupt.jar: Downloaded file is corrupted (checksum mismatch): " + corrupt_url,
                "[Korvanta] Skipped modrinth:dots: bad file name", "[Korvanta] Skipped modrinth:slash: bad file name",
                "[Korvanta] Skipped modrinth:nourl: no download url",
                "[Korvanta] Skipped modrinth:emptyfiles: no files", "[Korvanta] Skipped modrinth:nofiles: no files",
                "[Korvanta] Skipped modrinth:none: no 26.3 version for this loader",
                "[Korvanta] Skipped modrinth:missing: Request to " + missing_url +
                    " failed: " + http_status_text(404, missing_url)}));
  // Nothing that failed is recorded, and the corrupted downloads are not left in mods.
  EXPECT_EQ(read_file(manifest_file()), "{}");
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "corrupt.jar"));
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "cf-corrupt.jar"));
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "evil"));
}

// CurseForge's download addresses end with the file's own name, blanks included.
TEST_F(ContentSync, AFileWhoseDownloadAddressHoldsBlanksIsPlaced) {
  fakes::serve_curseforge_mod(fakes, 321, "Shiny Shaders 1.0 (pack).zip", "shader bytes");
  sync({curseforge(321, "shader")}, "fabric", "key");
  EXPECT_EQ(read_file(instance() / "shaderpacks" / "Shiny Shaders 1.0 (pack).zip"), "shader bytes");
  EXPECT_EQ(manifest()["curseforge:321"]["file"], "Shiny Shaders 1.0 (pack).zip");
  // The download path percent-encodes the blanks but keeps the parentheses as they are.
  EXPECT_EQ(paths("curseforge").back(), "/files/3/210/Shiny%20Shaders%201.0%20(pack).zip");
}

TEST_F(ContentSync, WithoutAKeyMissingCurseForgeContentIsSkippedAndModrinthIsUnaffected) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium.jar", "s");
  // With no key, the CurseForge item is skipped without any request; the Modrinth item is taken
  // first because it is last in the list.
  sync({curseforge(77), modrinth("sodium")});
  EXPECT_TRUE(fakes.requests("curseforge").empty());
  EXPECT_EQ(console(), (std::vector<std::string>{"[Korvanta] Downloading sodium.jar",
                                                 "[Korvanta] Skipped curseforge:77: needs a CurseForge API key"}));
}

TEST_F(ContentSync, ChoosesThePrimaryFileElseTheFirstAndTrimsItsName) {
  // The primary file wins even though it is listed second; its blank and tab are trimmed before it
  // is placed.
  fakes::serve_modrinth_versions(
      fakes, "p",
      Json::array({fakes::modrinth_version(fakes, "p", {{"extra.jar", "e", false}, {" main.jar\t", "m", true}})}));
  // With no primary file, the first one listed is taken.
  fakes::serve_modrinth_versions(
      fakes, "q",
      Json::array({fakes::modrinth_version(fakes, "q", {{"first.jar", "f", false}, {"second.jar", "s", false}})}));
  sync({modrinth("p"), modrinth("q")});
  EXPECT_EQ(read_file(instance() / "mods" / "main.jar"), "m");
  EXPECT_EQ(read_file(instance() / "mods" / "first.jar"), "f");
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "extra.jar"));
  EXPECT_EQ(manifest()["modrinth:p"]["file"], "main.jar");
}

TEST_F(ContentSync, AManifestThatCannotBeReadCountsAsEmpty) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium.jar", "new");
  // A top-level array, text cut off, and an entry without a file each make the whole manifest
  // count as empty.
  for (const char* text : {R"([{"folder": "mods", "file": "old.jar"}])", R"({"modrinth:old": {"folder": "mods", "fi)",
                           R"({"modrinth:old": {"folder": "mods"}})"}) {
    write_file(instance() / "mods" / "old.jar", "old");
    write_file(instance() / "mods" / "sodium.jar", "old");
    write_file(manifest_file(), text);
    sync({modrinth("sodium")});
    // Nothing the unreadable manifest named is deleted, and sodium.jar, recorded in none of these,
    // is replaced by a fresh download.
    EXPECT_EQ(read_file(instance() / "mods" / "old.jar"), "old") << text;     // nothing deleted
    EXPECT_EQ(read_file(instance() / "mods" / "sodium.jar"), "new") << text;  // downloaded again
  }
}

TEST_F(ContentSync, ManifestEntriesOutsideTheContentFoldersAreNeverDeleted) {
  const Path outside = app.data_dir() / "victim.txt";
  write_file(outside, "keep");
  write_file(instance() / "options.txt", "keep");
  write_file(instance() / "mods" / "listed.jar", "x");
  // a reaches outside the instance and b points at the instance folder itself; neither file may be
  // deleted. d uses the array form of an entry.
  write_file(manifest_file(), R"({
    "modrinth:a": {"folder": "mods", "file": "../../../victim.txt"},
    "modrinth:b": {"folder": ".", "file": "options.txt"},
    "modrinth:c": {"folder": "mods", "file": " listed.jar"},
    "modrinth:d": ["mods", "listed.jar"]})");
  sync({});
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_EQ(read_file(instance() / "options.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(instance() / "mods" / "listed.jar"));  // the array form is read
  // Every entry is dropped once nothing wants it, whether or not its file was deleted.
  EXPECT_EQ(read_file(manifest_file()), "{}");
}

TEST(SafeFileName, TrimsAndRefusesNamesThatAreNotOneFile) {
  // Names are trimmed of ASCII and Unicode blanks alike; a ".." inside a name is kept, but empty
  // and dot-only names, slashes, backslashes, a drive colon, newlines and NUL are refused.
  const std::pair<std::string, std::optional<std::string>> cases[] = {{"mod.jar", "mod.jar"},
                                                                      {"  mod.jar\t", "mod.jar"},
                                                                      {"\u00a0mod.jar\u3000", "mod.jar"},
                                                                      {"a..b.jar", "a..b.jar"},
                                                                      {"", std::nullopt},
                                                                      {"   ", std::nullopt},
                                                                      {".", std::nullopt},
                                                                      {" .. ", std::nullopt},
                                                                      {"a/b.jar", std::nullopt},
                                                                      {"a\\b.jar", std::nullopt},
                                                                      {"C:b.jar", std::nullopt},
                                                                      {"a\nb.jar", std::nullopt},
                                                                      {std::string("a\0b", 3), std::nullopt}};
  // The NUL case is built with an explicit length of 3, since a string literal would end at the
  // NUL.
  for (const auto& [name, expected] : cases) EXPECT_EQ(safe_file_name(name), expected) << name;
}

}  // namespace
}  // namespace korvanta
