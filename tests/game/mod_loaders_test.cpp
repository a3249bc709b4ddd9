// The loader step: the version choices on their own, then launches with each loader driven through
// the dispatcher against the fake loader services, with the stand-in game and installer on Java.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/standin-game/standin_game.hpp"
#include "fakes/standin-game/standin_loaders.hpp"
#include "game/mod_loaders.hpp"
#include "main/shared_states.hpp"
#include "support/files.hpp"
#include "support/game_events.hpp"
#include "support/game_runs.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using testing::game_logged;
using testing::game_statuses;

// Builds a loader list in the shape the picker reads: each element wraps a "loader" object holding
// "version" and "stable" exactly as given. Tests can therefore pass a number as a version or a
// string as the stable flag.
Json loader_list(const std::vector<std::pair<Json, Json>>& entries) {
  Json list = Json::array();
  for (const auto& [version, stable] : entries)
    list.push_back({{"loader", {{"version", version}, {"stable", stable}}}});
  return list;
}

TEST(ModLoaderVersions, LoaderListPrefersTheFirstStableEntryOnlyWhenAsked) {
  // Each row is traced through the picker. With prefer_stable set, the first entry whose stable is
  // the JSON true decides; otherwise the first entry decides. When that entry's version is not a
  // string (5), the result is the first entry's version, not a later stable one. With a non-string
  // first version and no preference the result is nullopt, as it is for an empty array or an
  // object.
  const struct {
    Json list;
    bool prefer_stable;
    std::optional<std::string> picked;
  } cases[] = {
      {loader_list({{"0.17.0", false}, {"0.16.14", true}}), true, "0.16.14"},
      {loader_list({{"0.17.0", false}, {"0.16.14", true}}), false, "0.17.0"},
      {loader_list({{"0.17.0", false}, {"0.16.14", "true"}}), true, "0.17.0"},          // only a JSON true counts
      {loader_list({{"0.17.0", false}, {5, true}, {"0.16.0", true}}), true, "0.17.0"},  // stops at the first stable
      {loader_list({{5, false}, {"0.16.0", false}}), false, std::nullopt},
      {Json::array(), true, std::nullopt},
      {Json::object(), false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_loader_version(c.list, c.prefer_stable), c.picked) << c.list.dump();
}

TEST(ModLoaderVersions, ForgePromotionsAndNeoForgeVersions) {
  // For game version 26.3, Forge's "26.3-recommended" promotion wins. A null recommended falls
  // back to "26.3-latest". Promotions for other versions, including "26.30" which merely starts
  // with "26.3", give nullopt, as does an array in place of the promos object.
  const std::pair<Json, std::optional<std::string>> forge[] = {
      {{{"promos", {{"26.3-latest", "61.0.2"}, {"26.3-recommended", "61.0.1"}}}}, "61.0.1"},
      {{{"promos", {{"26.3-latest", "61.0.2"}, {"26.3-recommended", nullptr}}}}, "61.0.2"},
      {{{"promos", {{"26.2-recommended", "60.0.1"}, {"26.30-latest", "70.0.1"}}}}, std::nullopt},
      {{{"promos", Json::array()}}, std::nullopt},
  };
  for (const auto& [promotions, picked] : forge) EXPECT_EQ(pick_forge_version(promotions), picked) << promotions.dump();

  // NeoForge cases: the "-beta" build and "26.30.0" are passed over for 26.3, the number 26.4 and
  // the bare "26.3" are not picked, and a string in place of the versions array gives nullopt.
  const std::pair<Json, std::optional<std::string>> neoforge[] = {
      {{{"versions", {"26.3.0-beta", "26.3.1", "26.30.0"}}}, "26.3.1"},
      {{{"versions", {"26.3.2", 26.4, "26.3"}}}, "26.3.2"},
      {{{"versions", {"26.2.5", "26.30.0"}}}, std::nullopt},
      {{{"versions", "26.3.1"}}, std::nullopt},
  };
  for (const auto& [list, picked] : neoforge) EXPECT_EQ(pick_neoforge_version(list), picked) << list.dump();
}

TEST(ModLoaderVersions, OnlyPlainVersionsAreUsedInPathsAndUrls) {
  // Dots, plus signs, hyphens and underscores are allowed. Empty and dot-only names, path
  // separators, query and fragment marks, spaces, percent escapes and a trailing newline are all
  // refused.
  for (const char* version : {"0.16.14", "0.4.8+build.155", "26.3.0-beta", "61.0.1_pre"})
    EXPECT_TRUE(is_plain_version(version)) << version;
  for (const char* version : {"", ".", "..", "../x", "1/2", "1\\2", "1?x=2", "1#2", "1 2", "1%2F", "1\n"})
    EXPECT_FALSE(is_plain_version(version)) << version;
}

// The access token SetUp caches for the game login, so each launch starts signed in.
constexpr const char* kToken = "secret-access-token";

bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::ranges::find(lines, wanted) != lines.end();
}

// Returns the index of the first match, or lines.size() when absent. An EXPECT_LT whose left line
// is missing therefore fails.
std::ptrdiff_t position(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::ranges::find(lines, wanted) - lines.begin();
}

// Statuses, as game_statuses records them, that each launch in these tests reports before any
// loader-specific step.
const std::vector<std::string> kBeforeTheLoader = {"preparing:Signing in", "preparing:Reading game files",
                                                   "preparing:Checking Java", "preparing:Preparing mod loader"};

// first is taken by value, so appending to the shared kBeforeTheLoader copy leaves the constant
// unchanged.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Each test drives real game_launch commands through the CommandHost against the shared fake
// services. It then inspects the recorded events, the game-log lines, the fake request logs and
// the files under the data folder.
class ModLoaderLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes before the serve calls. Request counts such as "installer downloaded once" then
    // cover only this test's launches.
    fakes.reset();
    fakes::serve_standin_game(fakes);
    loaders = fakes::serve_standin_loaders(fakes);
    testing::run_task(testing::cache_game_login(app, states.auth, kToken));
  }

  // Launches keep running after game_launch returns, so this wait ends them before the fixture's
  // app and states members are destroyed.
  void TearDown() override { testing::wait_for_runs_to_settle(states.games, app); }

  void launch(const std::string& id, const std::string& loader) {
    // An empty javaPath and jvmArgs leave Java and JVM arguments to the launcher's own choice.
    // memoryMb 512 keeps the fake game's heap small.
    const Json args = {
        {"config", {{"instanceId", id}, {"loader", loader}, {"memoryMb", 512}, {"javaPath", ""}, {"jvmArgs", ""}}}};
    // game_launch answers null right away; the run goes on in the background, which is why
    // launch_to_end exists.
    ASSERT_EQ(testing::invoke(host, "game_launch", args), CommandResult(Json(nullptr)));
  }

  // Launches and waits for the run's final status.
  void launch_to_end(const std::string& id, const std::string& loader) {
    // Counting final statuses first lets a reused id, such as a second launch with the same id,
    // wait for its own new ending rather than an earlier one.
    const std::size_t before = testing::final_game_statuses(app.events(), id);
    launch(id, loader);
    ASSERT_TRUE(app.wait_for([&](const auto& events) { return testing::final_game_statuses(events, id) > before; }));
  }

  // Waits for the stand-in game's last report, which follows its other lines.
  void wait_for_game_output(const std::string& id) {
    // The predicate rescans all recorded events on each check, so a line logged before the wait
    // began still counts.
    ASSERT_TRUE(app.wait_for([&](const std::vector<testing::RecordedEvent>& events) {
      for (const auto& event : events)
        if (event.name == "game-log" && event.payload["id"] == id &&
            event.payload["line"].get<std::string>().starts_with("standin: workdir "))
          return true;
      return false;
    }));
  }

  std::vector<std::string> statuses(const std::string& id) const { return game_statuses(app.events(), id); }
  std::size_t requests_to(std::string_view service) const { return fakes.requests(service).size(); }
  // Counts requests to one service whose path equals path exactly. For example, an installer_route
  // count of 1 proves the installer was fetched once.
  std::size_t requests_to(std::string_view service, const std::string& path) const {
    return std::ranges::count(fakes.requests(service), path, &fakes::LoggedRequest::path);
  }
  // The game folder: the installer's working directory, launcher_profiles.json, versions and
  // .korvanta all live under it.
  Path minecraft() const { return app.data_dir() / "minecraft"; }

  fakes::FakeServices& fakes = fakes::shared_fakes();
  fakes::StandinLoaders loaders;
  testing::RecordingApp app;
  SharedStates states;
  // host is declared after app and states because its initializer takes both, and members are
  // constructed in declaration order.
  testing::CommandHost host{app, states};
};

TEST_F(ModLoaderLaunchTest, FabricAndQuiltLaunchWithTheirProfileAndLibraries) {
  launch_to_end("warm-up", "vanilla");  // the vanilla files are in place; only loader libraries remain
  const struct {
    const char* loader;
    const fakes::StandinLoader& served;
    const char* meta;
    const char* api;
  } cases[] = {{"fabric", loaders.fabric, "fabric_meta", "/v2"}, {"quilt", loaders.quilt, "quilt_meta", "/v3"}};
  for (const auto& c : cases) {
    launch_to_end(c.loader, c.loader);
    // The library progress runs from 0.0 to n/n at 1.0, where n is the loader's served
    // library_count. With the warm-up done, the same n is the number of requests to the loader's
    // library service.
    const std::string count = std::to_string(c.served.library_count);
    EXPECT_EQ(statuses(c.loader),
              then(kBeforeTheLoader, {"preparing:Downloading game", "preparing:Downloading libraries@0.0",
                                      "preparing:Downloading libraries (" + count + "/" + count + ")@1.0",
                                      "preparing:Syncing mods", "preparing:Starting", "running", "exited"}))
        << c.loader;
    EXPECT_EQ(requests_to(c.served.service), c.served.library_count) << c.loader;
    // The last meta request must be the profile JSON under the loader's API prefix, /v2 for Fabric
    // and /v3 for Quilt. For Fabric with version 0.16.14 that is
    // "/v2/versions/loader/26.3/0.16.14/profile/json".
    EXPECT_EQ(fakes.requests(c.meta).back().path,
              c.api + ("/versions/loader/26.3/" + c.served.version + "/profile/json"));

    wait_for_game_output(c.loader);
    const auto lines = app.lines("game-log", c.loader);
    EXPECT_TRUE(contains(lines, "[Korvanta] Launching " + c.served.profile_id + " with java")) << c.loader;
    // Only the last "standin: args" line decides. The profile id must appear as " --version <id> "
    // with spaces on both sides, so a longer id sharing the prefix does not match.
    bool named = false;
    for (const std::string& line : lines)
      if (line.starts_with("standin: args ")) named = line.find(" --version " + c.served.profile_id + " ") != line.npos;
    EXPECT_TRUE(named) << c.loader;
  }
}

TEST_F(ModLoaderLaunchTest, ForgeAndNeoForgeRunTheirInstallerOnceAndLaunchItsProfile) {
  launch_to_end("warm-up", "vanilla");
  const struct {
    const char* loader;
    const fakes::StandinLoader& served;
    const char* installing;
  } cases[] = {{"forge", loaders.forge, "preparing:Installing Forge"},
               {"neoforge", loaders.neoforge, "preparing:Installing NeoForge"}};
  // One profiles file serves both cases, so case order matters: forge runs first while the file is
  // absent, and only the neoforge case writes one beforehand.
  const Path profiles = minecraft() / "launcher_profiles.json";
  for (const auto& c : cases) {
    const std::string id = c.loader;
    // Forge finds no launcher profile file and gets the stub; NeoForge finds one and keeps it.
    const std::string existing = R"({"profiles":{"mine":{"name":"kept"}}})";
    if (id == "neoforge") testing::write_file(profiles, existing);

    launch_to_end(id, c.loader);
    EXPECT_EQ(statuses(id),
              then(kBeforeTheLoader, {c.installing, "preparing:Downloading game", "preparing:Syncing mods",
                                      "preparing:Starting", "running", "exited"}));
    // Forge must leave exactly the stub {"profiles":{}}; NeoForge must leave the existing text
    // byte for byte.
    EXPECT_EQ(testing::read_file(profiles), id == "forge" ? R"({"profiles":{}})" : existing);
    EXPECT_TRUE(std::filesystem::is_regular_file(minecraft() / ".korvanta" / (id + "-installer.jar")));

    // Both of the installer's streams reach the console, before the game starts; it ran in the
    // game folder with empty input.
    wait_for_game_output(id);
    const auto lines = app.lines("game-log", id);
    const std::vector<std::string> installer_lines = {
        "[Korvanta] Downloading " + id + " installer...",
        "standin installer: args --installClient " + minecraft().string(),
        "standin installer: workdir " + minecraft().string(),
        "standin installer: installed " + c.served.profile_id,
        "standin installer: done",
    };
    // position of the Launching line is lines.size() if it is missing, so the contains check above
    // is what fails when an installer line is absent.
    for (const std::string& line : installer_lines) {
      EXPECT_TRUE(contains(lines, line)) << line;
      EXPECT_LT(position(lines, line), position(lines, "[Korvanta] Launching " + c.served.profile_id + " with java"));
    }
    EXPECT_FALSE(contains(lines, "standin installer: input was not empty"));
    // The library the installer placed is on the classpath, and the profile's arguments follow.
    EXPECT_TRUE(contains(lines, "standin: found standin.installer.Main")) << id;

    // The installed profile is the marker: the next launch only looks the version up again.
    launch_to_end(id + "-again", c.loader);
    EXPECT_EQ(statuses(id + "-again"), then(kBeforeTheLoader, {"preparing:Downloading game", "preparing:Syncing mods",
                                                               "preparing:Starting", "running", "exited"}));
    // The count spans both launches of this loader, so 1 shows the second launch reused the
    // installed profile.
    EXPECT_EQ(requests_to(c.served.service, c.served.installer_route), 1u);
  }
}

// Each case overrides one route with a bad reply, launches, and expects the final status "error:"
// plus the text, and the same text as the last log line after "[Korvanta] ".
TEST_F(ModLoaderLaunchTest, FailuresEndTheLaunchWithTheirText) {
  const std::string forge_id = loaders.forge.profile_id;
  const struct {
    const char* name;
    const char* loader;
    std::function<void(fakes::FakeServices&)> serve;
    std::string text;
    const char* installer_line;  // a line of the installer that must precede the failure, if any
  } cases[] = {
      {"installer-fails", "forge",
       [&](auto& f) {
         // The installer is served with the Forge profile id and exit code 1, which the expected
         // "exit code: 1" text reports.
         f.on("GET", "forge_maven", loaders.forge.installer_route, fakes::standin_installer({forge_id, 1}));
       },
       "The installer failed (exit code: 1). See the Logs tab.", "standin installer: failing with 1"},
      {"installer-writes-nothing", "forge",
       [&](auto& f) {
         f.on("GET", "forge_maven", loaders.forge.installer_route,
              fakes::standin_installer({.profile_id = forge_id, .write_profile = false}));
       },
       "The forge installer finished but " + forge_id + ".json is missing.", "standin installer: wrote nothing"},
      {"installer-writes-no-object", "forge",
       [&](auto& f) {
         // The installer writes the profile as a JSON array. It gets the same "is missing" text as
         // writing nothing, because only an object counts as a profile.
         f.on("GET", "forge_maven", loaders.forge.installer_route,
              fakes::standin_installer({.profile_id = forge_id, .profile_in_array = true}));
       },
       "The forge installer finished but " + forge_id + ".json is missing.", "standin installer: done"},
      {"fabric-profile-no-object", "fabric",
       [&](auto& f) {
         f.on("GET", "fabric_meta", "/v2/versions/loader/26.3/" + loaders.fabric.version + "/profile/json",
              fakes::Reply::json(Json::array()));
       },
       "Fabric sent a loader profile that is not a JSON object.", nullptr},
      {"no-forge-build", "forge",
       [](auto& f) {
         f.on("GET", "forge_files", "/net/minecraftforge/forge/promotions_slim.json",
              fakes::Reply::json({{"promos", {{"26.2-recommended", "60.0.1"}}}}));
       },
       "Forge has no build for 26.3 yet.", nullptr},
      {"no-neoforge-build", "neoforge",
       [](auto& f) {
         f.on("GET", "neoforge_maven", "/api/maven/versions/releases/net/neoforged/neoforge",
              fakes::Reply::json({{"isSnapshot", false}, {"versions", {"26.30.0"}}}));
       },
       "NeoForge has no build for 26.3 yet.", nullptr},
      {"no-fabric-loader", "fabric",
       [](auto& f) { f.on("GET", "fabric_meta", "/v2/versions/loader/26.3", fakes::Reply::json(Json::array())); },
       "Fabric has no loader for 26.3 yet.", nullptr},
      {"unplain-quilt-version", "quilt",
       [](auto& f) {
         // The entry is stable and gets picked, but is_plain_version refuses it, so the launch
         // stops before the version reaches a path or profile URL.
         f.on("GET", "quilt_meta", "/v3/versions/loader/26.3", fakes::Reply::json(loader_list({{"1/../../x", true}})));
       },
       "Quilt names a loader version that cannot be used: 1/../../x", nullptr},
      {"unplain-neoforge-version", "neoforge",
       [](auto& f) {
         f.on("GET", "neoforge_maven", "/api/maven/versions/releases/net/neoforged/neoforge",
              fakes::Reply::json({{"versions", {"26.3.1?x=y"}}}));
       },
       "NeoForge names a loader version that cannot be used: 26.3.1?x=y", nullptr},
  };
  for (const auto& c : cases) {
    c.serve(fakes);
    launch_to_end(c.name, c.loader);
    EXPECT_EQ(statuses(c.name).back(), "error:" + c.text) << c.name;
    const auto lines = app.lines("game-log", c.name);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[Korvanta] " + c.text) << c.name;
    if (c.installer_line) {
      EXPECT_TRUE(contains(lines, c.installer_line)) << c.name;
    }
    if (c.loader == std::string("quilt")) {
      EXPECT_EQ(requests_to("quilt_meta"), 1u);  // no profile asked for
    }
    // Serving again after reset restores every route the case overrode. Reassigning loaders takes
    // the descriptions the new serve call returns.
    fakes.reset();
    fakes::serve_standin_game(fakes);
    loaders = fakes::serve_standin_loaders(fakes);
  }

  // A failed installer leaves no profile: the next launch downloads and runs it again.
  launch_to_end("after-failure", "forge");
  EXPECT_EQ(statuses("after-failure").back(), "exited");
  // The reset at the end of the last case cleared earlier request logs, so 1 counts only this
  // launch's installer download.
  EXPECT_EQ(requests_to("forge_maven", loaders.forge.installer_route), 1u);
}

// A profile file that cannot be read as a JSON object (an installer cut short, a hand edit) marks
// no installation: the installer runs again and the launch goes on with the profile it writes.
TEST_F(ModLoaderLaunchTest, ACorruptInstalledProfileRunsTheInstallerAgain) {
  const std::string& profile_id = loaders.forge.profile_id;
  const Path profile = minecraft() / "versions" / profile_id / (profile_id + ".json");
  // The four files: JSON cut off inside a string, an array, an empty file, and a lone 0xFF byte,
  // which is not valid UTF-8.
  const std::string corrupt[] = {R"({"id": ")" + profile_id, "[]", "", "\xFF"};
  for (std::size_t i = 0; i < std::size(corrupt); ++i) {
    const std::string id = "corrupt-" + std::to_string(i);
    // Each iteration writes its corrupt text over the profile the previous installer wrote, so
    // every launch meets a corrupt file.
    testing::write_file(profile, corrupt[i]);
    launch_to_end(id, "forge");
    EXPECT_TRUE(contains(statuses(id), "preparing:Installing Forge")) << id;
    EXPECT_EQ(statuses(id).back(), "exited") << id;
    // Fakes are not reset inside this test, so installer downloads accumulate: i + 1 after the
    // i-th launch, one per run.
    EXPECT_EQ(requests_to("forge_maven", loaders.forge.installer_route), i + 1) << id;
  }
}

// Both would write the one installer file: they take turns, and the second finds the profile.
TEST_F(ModLoaderLaunchTest, TwoForgeLaunchesAtOnceInstallOnce) {
  // Both launches start without waiting in between, so their preparation overlaps.
  for (const char* id : {"one", "two"}) launch(id, "forge");
  ASSERT_TRUE(app.wait_for([](const auto& events) {
    return testing::final_game_statuses(events, "one") > 0 && testing::final_game_statuses(events, "two") > 0;
  }));
  int installs = 0;
  for (const char* id : {"one", "two"}) {
    EXPECT_EQ(statuses(id).back(), "exited") << id;
    installs += contains(statuses(id), "preparing:Installing Forge");
  }
  // Exactly one run reports the install step; the other reaches exited without it.
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(requests_to("forge_maven", loaders.forge.installer_route), 1u);
}

TEST_F(ModLoaderLaunchTest, KillWhileInstallingEndsTheInstaller) {
  // The installer sleeps 1500 ms before writing, which leaves time to kill it mid-run.
  fakes.on("GET", "forge_maven", loaders.forge.installer_route,
           fakes::standin_installer({.profile_id = loaders.forge.profile_id, .sleep_ms = 1500}));
  launch("killed", "forge");
  const std::string started = "standin installer: workdir " + minecraft().string();
  // The workdir line shows the installer process has started before the kill is sent.
  ASSERT_TRUE(app.wait_for([&](const auto& events) { return game_logged(events, "killed", started); }));
  EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", "killed"}}), CommandResult(Json(nullptr)));
  // Checked right after game_kill returns, with no wait, so the final status is recorded by the
  // time the command answers.
  EXPECT_EQ(statuses("killed").back(), "exited");
  // 2500 ms exceeds the installer's 1500 ms sleep, so a surviving installer would have created the
  // version folder and logged its "installed" line by now.
  std::this_thread::sleep_for(2500ms);  // past the moment a surviving installer would write
  EXPECT_FALSE(std::filesystem::exists(minecraft() / "versions" / loaders.forge.profile_id));
  EXPECT_FALSE(contains(app.lines("game-log", "killed"), "standin installer: installed " + loaders.forge.profile_id));
}

}  // namespace
}  // namespace korvanta
