// Launches driven through the dispatcher as the page drives them, against the fake services, with
// the stand-in game run on the system's Java.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "content_services.hpp"
#include "fakes/account_services.hpp"
#include "fakes/standin-game/standin_game.hpp"
#include "game/game_files.hpp"
#include "game/game_status.hpp"
#include "main/shared_states.hpp"
#include "support/fake_credential_store.hpp"
#include "support/files.hpp"
#include "support/game_events.hpp"
#include "support/game_runs.hpp"
#include "support/invoke.hpp"
#include "support/process_groups.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using testing::final_game_statuses;
using testing::game_logged;
using testing::game_statuses;
using testing::RecordedEvent;

// The login is cached with this token; tests check that no log line shows it, while the game's
// printed hash proves the game received it.
constexpr const char* kToken = "secret-access-token";

// Builds game_launch arguments with 512 MB and an empty javaPath, which a later test shows means
// automatic Java.
Json launch_args(const std::string& id, const std::string& jvm_args = "", const std::string& loader = "vanilla") {
  return Json{{"config",
               {{"instanceId", id}, {"loader", loader}, {"memoryMb", 512}, {"javaPath", ""}, {"jvmArgs", jvm_args}}}};
}

// A run counts as ended once at least one final status exists for its id.
bool has_final_status(const std::vector<RecordedEvent>& events, const std::string& id) {
  return final_game_statuses(events, id) > 0;
}

// An empty message matches any message, so callers can ask about id and status alone.
bool has_status(const std::vector<RecordedEvent>& events, const std::string& id, const std::string& status,
                const std::string& message = "") {
  for (const RecordedEvent& event : events)
    if (event.name == "game-status" && event.payload["id"] == id && event.payload["status"] == status &&
        (message.empty() || event.payload["message"] == message))
      return true;
  return false;
}

bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::ranges::find(lines, wanted) != lines.end();
}

class LaunchTest : public ::testing::Test {
 protected:
  // The fakes are shared between tests, so their routes are cleared before the game is served
  // again, and a game login is cached before any launch.
  void SetUp() override {
    fakes.reset();
    game = fakes::serve_standin_game(fakes);
    testing::run_task(testing::cache_game_login(app, states.auth, kToken));
  }

  // Waiting here keeps a run that is still reporting from outliving the app and states it writes
  // to.
  void TearDown() override { testing::wait_for_runs_to_settle(states.games, app); }

  // Launches and waits for the run's final status.
  void launch_to_end(const std::string& id, const std::string& jvm_args = "") {
    // Counting before and waiting for the count to grow lets one id launch twice; a check for any
    // final status would pass at once on the second launch.
    const std::size_t before = final_game_statuses(app.events(), id);
    // game_launch answers null at once, and the run goes on after it, which is why the wait
    // follows.
    ASSERT_EQ(testing::invoke(host, "game_launch", launch_args(id, jvm_args)), CommandResult(Json(nullptr)));
    ASSERT_TRUE(app.wait_for([&](const auto& events) { return final_game_statuses(events, id) > before; }));
  }

  // The count of requests each fake service has received so far, used to show which launches
  // fetched files.
  std::size_t requests_to(std::string_view service) const { return fakes.requests(service).size(); }

  // The fake services outlive the fixture, which is why SetUp resets them.
  fakes::FakeServices& fakes = fakes::shared_fakes();
  fakes::StandinGame game;
  testing::RecordingApp app;
  // Declared before host, which is built from app and states, so both exist when host is
  // constructed.
  SharedStates states;
  testing::CommandHost host{app, states};
};

TEST_F(LaunchTest, ColdLaunchDownloadsEverythingAndWarmLaunchNothing) {
  launch_to_end("cold");
  const std::vector<std::string> cold = game_statuses(app.events(), "cold");
  // The expected progress texts need the library total, so they are built from the served game
  // rather than written out.
  const std::string libraries = std::to_string(game.library_paths.size());
  // Libraries report 0.0 at the start, then every 25th file as done/total, then the total at 1.0.
  std::vector<std::string> expected = {"preparing:Signing in",       "preparing:Reading game files",
                                       "preparing:Checking Java",    "preparing:Preparing mod loader",
                                       "preparing:Downloading game", "preparing:Downloading libraries@0.0"};
  // With 50 libraries, this adds only "(25/50)@0.5": the loop stops below the total, and the total
  // is added next with 1.0.
  for (std::size_t done = 25; done < game.library_paths.size(); done += 25)
    expected.push_back("preparing:Downloading libraries (" + std::to_string(done) + "/" + libraries + ")@" +
                       float32_json(static_cast<float>(done) / static_cast<float>(game.library_paths.size())));
  expected.push_back("preparing:Downloading libraries (" + libraries + "/" + libraries + ")@1.0");
  // The served asset index holds 30 objects, so only the 25th step falls between the start and the
  // total.
  for (const char* status : {"preparing:Downloading assets@0.0", "preparing:Downloading assets (25/30)@0.8333333",
                             "preparing:Downloading assets (30/30)@1.0", "preparing:Syncing mods",
                             "preparing:Starting", "running", "exited"})
    expected.push_back(status);
  EXPECT_EQ(cold, expected);

  // The stand-in shows its classpath, working folder and logging file, and the token stays hidden.
  ASSERT_TRUE(app.wait_for([](const auto& events) { return game_logged(events, "cold", "standin: logging present"); }));
  const auto lines = app.lines("game-log", "cold");
  EXPECT_TRUE(contains(lines, "standin: classpath standin library"));
  // The game runs in the instance's own folder under the data folder, not in the shared game
  // folder.
  EXPECT_TRUE(contains(lines, "standin: workdir " + (app.data_dir() / "instances" / "cold").string()));
  EXPECT_TRUE(contains(lines, "[Korvanta] Game exited (exit code: 0)."));
  for (const std::string& line : lines) {
    if (line.starts_with("standin: args ")) {
      // The console copy of the arguments shows "<token>" in place of the access token.
      EXPECT_NE(line.find("--accessToken <token>"), std::string::npos);
    }
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
  // The game itself got the real token, not the masked copy of the console.
  EXPECT_TRUE(contains(lines, "standin: token sha256 " + fakes::sha256_hex(kToken)));
  // One request per library on the cold launch, so no library is fetched twice.
  EXPECT_EQ(requests_to("libraries"), game.library_paths.size());

  const auto library_requests = requests_to("libraries");
  const auto asset_requests = requests_to("resources");
  // The warm launch finds every file in the shared data folder, so no download progress appears
  // and no library or asset requests are added.
  launch_to_end("warm");
  EXPECT_EQ(game_statuses(app.events(), "warm"),
            (std::vector<std::string>{"preparing:Signing in", "preparing:Reading game files", "preparing:Checking Java",
                                      "preparing:Preparing mod loader", "preparing:Downloading game",
                                      "preparing:Syncing mods", "preparing:Starting", "running", "exited"}));
  EXPECT_EQ(requests_to("libraries"), library_requests);
  EXPECT_EQ(requests_to("resources"), asset_requests);

  // A client jar whose bytes no longer match is fetched again.
  const auto jar_requests = requests_to("piston_data");
  // Rewriting the jar changes its bytes, so its check fails and exactly one new piston_data
  // request fetches it again.
  std::ofstream(app.data_dir() / "minecraft/versions/26.3/26.3.jar", std::ios::trunc) << "damaged";
  launch_to_end("mended");
  EXPECT_EQ(game_statuses(app.events(), "mended").back(), "exited");
  EXPECT_EQ(requests_to("piston_data"), jar_requests + 1);
}

// ':' separates the entries of Java's class and library paths: a data folder holding one still
// launches, since the game is told of its files from the instance folder it starts in.
TEST_F(LaunchTest, ADataFolderHoldingAColonLaunches) {
  // The data folder comes from the app, so this test builds its own app, states and host instead
  // of using the fixture's.
  testing::RecordingApp colon_app("-a:b");
  SharedStates colon_states;
  testing::CommandHost colon_host{colon_app, colon_states};
  testing::run_task(testing::cache_game_login(colon_app, colon_states.auth, kToken));
  ASSERT_EQ(testing::invoke(colon_host, "game_launch", launch_args("colon")), CommandResult(Json(nullptr)));
  ASSERT_TRUE(colon_app.wait_for([](const auto& events) { return has_final_status(events, "colon"); }));
  // Settled here because TearDown only waits on the fixture's states.
  testing::wait_for_runs_to_settle(colon_states.games, colon_app);
  EXPECT_EQ(game_statuses(colon_app.events(), "colon").back(), "exited");
  const auto lines = colon_app.lines("game-log", "colon");
  EXPECT_TRUE(contains(lines, "standin: classpath standin library"));
  EXPECT_TRUE(contains(lines, "standin: logging present"));
  EXPECT_TRUE(contains(lines, "[Korvanta] Game exited (exit code: 0)."));
}

TEST_F(LaunchTest, ContentIsSyncedBeforeTheGameStartsAndItsProblemsDoNotStopIt) {
  fakes::serve_modrinth_project(fakes, "sodium", "sodium.jar", "mod bytes");
  Json args = launch_args("modded", "", "vanilla");
  // A Modrinth project served by the fakes, placed by its kind into resourcepacks, and a
  // CurseForge item with no curseforgeKey in the config.
  args["config"]["content"] = {{{"id", "modrinth:sodium"}, {"source", "modrinth"}, {"kind", "resourcepack"},
                                {"enabled", true}},
                               {{"id", "curseforge:9"}, {"source", "curseforge"}, {"kind", "shader"}, {"enabled", true}}};
  ASSERT_EQ(testing::invoke(host, "game_launch", args), CommandResult(Json(nullptr)));
  ASSERT_TRUE(app.wait_for([](const auto& events) { return has_final_status(events, "modded"); }));
  EXPECT_EQ(game_statuses(app.events(), "modded").back(), "exited");
  // The file lands under the folder its kind names, with the bytes the fake served.
  EXPECT_EQ(testing::read_file(app.data_dir() / "instances/modded/resourcepacks/sodium.jar"), "mod bytes");

  const auto lines = app.lines("game-log", "modded");
  // Gives a line's index, or the line count when the line is absent.
  const auto at = [&](const std::string& line) { return std::ranges::find(lines, line) - lines.begin(); };
  // The skipped item is only logged, and the run still reaches "exited", so a content problem does
  // not stop the launch.
  const auto skipped = at("[Korvanta] Skipped curseforge:9: needs a CurseForge API key");
  EXPECT_LT(at("[Korvanta] Downloading sodium.jar"), skipped);
  // The download, then the skip, then the launch line: syncing finishes before the game starts.
  EXPECT_LT(skipped, std::ranges::find_if(lines, [](const std::string& line) {
                       return line.starts_with("[Korvanta] Launching ");
                     }) - lines.begin());
}

TEST_F(LaunchTest, ExitCodeAndSignalGiveTheirStatus) {
  const struct {
    const char* jvm_args;
    const char* last_status;
    const char* exit_line;
  } cases[] = {
      {"-Dstandin.exit=1", "exited:The game closed with exit code 1. Check the Logs tab.", "exit code: 1"},
      {"-Dstandin.signal=true", "exited:The game closed with exit code 137. Check the Logs tab.", "exit code: 137"},
  };
  int run = 0;
  for (const auto& c : cases) {
    // A fresh id per case keeps each run's statuses apart from earlier runs.
    const std::string id = "exit-" + std::to_string(run++);
    launch_to_end(id, c.jvm_args);
    EXPECT_EQ(game_statuses(app.events(), id).back(), c.last_status);
    EXPECT_TRUE(contains(app.lines("game-log", id), std::string("[Korvanta] Game exited (") + c.exit_line + ")."));
  }
}

TEST_F(LaunchTest, ABlankJavaPathMeansAutomaticJavaAndAnyWhiteSpaceSeparatesJvmArguments) {
  Json args = launch_args("blank", "-Dstandin.sleepMs=1\u00a0-Dstandin.exit=3");
  // A javaPath of a space, a no-break space and a tab counts as blank.
  args["config"]["javaPath"] = " \u00a0\t";
  ASSERT_EQ(testing::invoke(host, "game_launch", args), CommandResult(Json(nullptr)));
  ASSERT_TRUE(app.wait_for([](const auto& events) { return has_final_status(events, "blank"); }));
  EXPECT_EQ(game_statuses(app.events(), "blank").back(), "exited:The game closed with exit code 3. Check the Logs tab.");
}

TEST_F(LaunchTest, KillDuringTheDownloadsEndsTheRunAsExited) {
  // Every library request stalls, so the run stays in "Downloading libraries" until it is killed.
  for (const std::string& path : game.library_paths)
    fakes.on("GET", "libraries", fakes::library_route(path), fakes::Reply::stall());
  ASSERT_EQ(testing::invoke(host, "game_launch", launch_args("killed")), CommandResult(Json(nullptr)));
  ASSERT_TRUE(app.wait_for(
      [](const auto& events) { return has_status(events, "killed", "preparing", "Downloading libraries"); }));

  // The kill has ended the run by the time it returns: "exited" and the stop line are already
  // recorded.
  EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", "killed"}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(game_statuses(app.events(), "killed").back(), "exited");
  EXPECT_EQ(app.lines("game-log", "killed").back(), "[Korvanta] Game stopped.");
  // Releasing the stalls lets the held downloads finish; the checks after the pause show that
  // nothing from the killed run changes its status or adds an error.
  fakes.release_stalls();
  std::this_thread::sleep_for(500ms);  // room for a wrongly surviving run to report
  EXPECT_EQ(game_statuses(app.events(), "killed").back(), "exited");
  EXPECT_FALSE(has_status(app.events(), "killed", "error"));

  // The entry is gone: the instance launches again.
  fakes.reset();
  game = fakes::serve_standin_game(fakes);
  launch_to_end("killed");
  // The relaunch reaching "running" shows the killed run's entry no longer blocks the id.
  EXPECT_TRUE(has_status(app.events(), "killed", "running"));
}

// Launches that must refresh their sign-in, with the refresh token in a keyring that may ask to be
// unlocked.
class LaunchWithKeyring : public LaunchTest {
 protected:
  void SetUp() override {
    // The fixture's cached login comes first; the keyring then holds the refresh token of the
    // saved account, read once the login is forgotten.
    LaunchTest::SetUp();
    // Auth reads and writes secrets through this fake keyring, whose prompts the test holds and
    // answers.
    states.auth.credentials = keyring;
    services.install(fakes);
    services.valid_refresh_token = "M.R3_BAY.stored";
    ASSERT_TRUE(testing::run_task(save_account(app, Account{services.player_id, "Old", std::nullopt, "saved-client"})));
    ASSERT_TRUE(keyring->set_secret(services.player_id, services.valid_refresh_token, {}));
  }
  void TearDown() override {
    LaunchTest::TearDown();
    fakes.reset();  // the account routes point at `services`
    EXPECT_EQ(services.faults(), std::vector<std::string>{});
  }
  // Clears the cached game login under its lock, so the next launch must sign in again through the
  // keyring.
  void forget_game_login() { testing::run_task(states.auth.login.lock())->reset(); }
  // Device-code sign-in: start returns the deviceCode, and finish is called with interval 0 so no
  // wait is asked for between attempts.
  CommandResult sign_in() {
    auto info = testing::invoke(host, "account_login_start", Json{{"clientId", "c"}});
    if (!info) return info;
    return testing::invoke(host, "account_login_finish",
                           Json{{"clientId", "c"}, {"deviceCode", (*info)["deviceCode"]}, {"interval", 0}});
  }

  std::shared_ptr<testing::FakeCredentialStore> keyring = std::make_shared<testing::FakeCredentialStore>();
  fakes::AccountServices services;
};

// Killed while its sign-in waits on the keyring's unlock prompt (to read the stored token, or to
// save the new one), a launch lets go of the sign-in at once: the prompt is dismissed, a sign-in
// and a new launch of the instance go through, and the prompt answered late stores nothing.
TEST_F(LaunchWithKeyring, AKillEndsASignInWaitingOnTheKeyring) {
  using Call = testing::FakeCredentialStore::Call;
  // One round holds the keyring's read prompt and the other its write prompt, covering both points
  // where a sign-in can block.
  for (const Call held : {Call::read, Call::write}) {
    const std::string id = held == Call::read ? "reading" : "saving";
    // Each round forgets the login, so the launch has to reach the keyring again.
    forget_game_login();
    keyring->prompt_next(held);
    ASSERT_EQ(testing::invoke(host, "game_launch", launch_args(id)), CommandResult(Json(nullptr)));
    // The launch is known to be blocked on the prompt before the kill is sent.
    ASSERT_TRUE(keyring->wait_for_prompt()) << id;
    EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", id}}), CommandResult(Json(nullptr)));
    // The kill alone must dismiss the prompt, before anything answers it.
    EXPECT_TRUE(keyring->wait_for_no_prompt()) << id;

    // Run on another thread with a 10 s bound, so a sign-in blocked behind the killed launch shows
    // as a timeout instead of hanging the test.
    auto signing_in = std::async(std::launch::async, [&] { return sign_in(); });
    ASSERT_EQ(signing_in.wait_for(10s), std::future_status::ready) << id;
    const CommandResult account = signing_in.get();
    ASSERT_TRUE(account) << id << ": " << account.error();
    // The token the fakes hold after this sign-in is what the keyring must still hold after the
    // late answer.
    const std::string signed_in_token = services.valid_refresh_token;

    // Answering the old prompt now must store nothing: the entry stays the new sign-in's token,
    // and no token file appears in the data folder.
    keyring->answer_prompt();
    launch_to_end(id);
    EXPECT_TRUE(has_status(app.events(), id, "running")) << id;
    EXPECT_EQ(keyring->entry(services.player_id), signed_in_token) << id;
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / (".token-" + services.player_id))) << id;
    // The account read back matches the one the sign-in returned.
    EXPECT_EQ(*testing::invoke(host, "account_get"), *account) << id;
  }
}

TEST_F(LaunchTest, AKillAsTheGameStartsIsTheLastWord) {
  launch_to_end("race");  // files in place, so later launches reach the start at once
  // Settled first so that the rounds below are the only run of this id.
  testing::wait_for_runs_to_settle(states.games, app);
  // Killed the moment the start begins, the run's "running" may be on its way; it must not follow.
  const auto starts = [](const std::vector<testing::RecordedEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const testing::RecordedEvent& event) {
      return event.name == "game-status" && event.payload["id"] == "race" && event.payload["message"] == "Starting";
    });
  };
  // Ten rounds, since the kill and the start race and a single round may miss the window.
  for (int round = 1; round <= 10; ++round) {
    const auto starts_before = starts(app.events());
    // A 60-second sleep keeps the game alive, so only the kill can end the run.
    ASSERT_EQ(testing::invoke(host, "game_launch", launch_args("race", "-Dstandin.sleepMs=60000")),
              CommandResult(Json(nullptr)));
    // Waits for this round's new "Starting" status, the moment the start begins.
    ASSERT_TRUE(app.wait_for([&](const auto& events) { return starts(events) > starts_before; }));
    EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", "race"}}), CommandResult(Json(nullptr)));
    // The pause gives a late "running" time to land; the last status must still be "exited".
    std::this_thread::sleep_for(100ms);  // room for a late status to show
    EXPECT_EQ(game_statuses(app.events(), "race").back(), "exited") << "round " << round;
  }
}

TEST_F(LaunchTest, SecondLaunchOfARunningInstanceIsRefused) {
  ASSERT_EQ(testing::invoke(host, "game_launch", launch_args("busy", "-Dstandin.sleepMs=60000")),
            CommandResult(Json(nullptr)));
  ASSERT_TRUE(app.wait_for([](const auto& events) { return has_status(events, "busy", "running"); }));
  // A refused launch emits nothing, so the event count stays the same.
  const auto before = app.events().size();
  EXPECT_EQ(testing::invoke(host, "game_launch", launch_args("busy")),
            CommandResult(std::unexpected("This instance is already running.")));
  EXPECT_EQ(app.events().size(), before);

  // Killing the run kills the sleeping game: no exit line of its own follows.
  EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", "busy"}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(game_statuses(app.events(), "busy").back(), "exited");
  // The pause gives the killed game's own exit time to show; no "Game exited" line may follow,
  // since the kill ends the run.
  std::this_thread::sleep_for(500ms);
  for (const std::string& line : app.lines("game-log", "busy"))
    EXPECT_FALSE(line.starts_with("[Korvanta] Game exited"));
}

// Bytes that are not UTF-8 (a Latin-1 locale, a mod printing raw bytes) show as U+FFFD, and the
// game's output goes on being read on both pipes.
TEST_F(LaunchTest, ALineThatIsNotUtf8ShowsReplacementCharactersAndReadingGoesOn) {
  launch_to_end("bytes", "-Dstandin.badLine=true");
  ASSERT_TRUE(
      app.wait_for([](const auto& events) { return game_logged(events, "bytes", "standin: stderr after the bad line"); }));
  const auto lines = app.lines("game-log", "bytes");
  // Each of the two bad bytes becomes U+FFFD, written in UTF-8 as EF BF BD.
  EXPECT_TRUE(contains(lines, "bad \xEF\xBF\xBD\xEF\xBF\xBD"));
  // Lines after the bad one arrive on both stdout and stderr, so neither reader stopped.
  EXPECT_TRUE(contains(lines, "standin: stdout after the bad line"));
  EXPECT_TRUE(contains(lines, "standin: classpath standin library"));
}

TEST_F(LaunchTest, TwoInstancesLaunchAtOnceSharingTheGameFolder) {
  // Sent back to back, so the two runs can overlap on the shared game folder.
  for (const char* id : {"one", "two"})
    ASSERT_EQ(testing::invoke(host, "game_launch", launch_args(id)), CommandResult(Json(nullptr)));
  ASSERT_TRUE(app.wait_for([](const auto& events) {
    return has_final_status(events, "one") && has_final_status(events, "two");
  }));
  for (const char* id : {"one", "two"}) {
    EXPECT_EQ(game_statuses(app.events(), id).back(), "exited") << id;
    // Each instance still gets its own folder.
    EXPECT_TRUE(std::filesystem::is_directory(app.data_dir() / "instances" / id));
  }
}

TEST_F(LaunchTest, RefusalsBeforeAndDuringTheLaunch) {
  // A space makes the id invalid, and the launch is refused before any run starts.
  EXPECT_EQ(testing::invoke(host, "game_launch", launch_args("a b")),
            CommandResult(std::unexpected("Invalid instance id.")));
  // Killing an id with no run answers null and emits nothing.
  EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", "nobody"}}), CommandResult(Json(nullptr)));
  EXPECT_TRUE(app.events().empty());

  Json null_key = launch_args("x");
  null_key["config"]["curseforgeKey"] = nullptr;
  // Argument errors name the argument and the command, followed by the reader's text from
  // LaunchConfig.
  EXPECT_EQ(testing::invoke(host, "game_launch", null_key),
            CommandResult(std::unexpected(
                "invalid args `config` for command `game_launch`: invalid type: null, expected a string")));

  // Loader names are case-sensitive: "Fabric" passes the config reader, but the run ends in error
  // with the name quoted in both the status and the log.
  ASSERT_EQ(testing::invoke(host, "game_launch", launch_args("loader", "", "Fabric")), CommandResult(Json(nullptr)));
  ASSERT_TRUE(app.wait_for([](const auto& events) { return has_final_status(events, "loader"); }));
  EXPECT_EQ(game_statuses(app.events(), "loader").back(), "error:Unknown mod loader \"Fabric\".");
  EXPECT_EQ(app.lines("game-log", "loader").back(), "[Korvanta] Unknown mod loader \"Fabric\".");
}

TEST_F(LaunchTest, VersionFileNamesLeadingOutsideTheGameFolderAreRefused) {
  // ':' separates classpath entries: a library or version id holding one would add any jar on disk.
  const struct {
    // The pointer addresses the field of the version file to replace; a library given only by name
    // has its path built from that name, as the third case's message shows.
    const char* pointer;
    Json value;
    const char* text;
  } cases[] = {
      {"/libraries/0/downloads/artifact/path", "../../escape.jar",
       "The version file names a library path that leads outside the game folder: ../../escape.jar"},
      {"/libraries/0/downloads/artifact/path", "a/b.jar:/usr/share/java/evil.jar",
       "The version file names a library path that leads outside the game folder: a/b.jar:/usr/share/java/evil.jar"},
      {"/libraries/0", Json{{"name", "g:a:1@jar:/tmp/evil.jar"}},
       "The version file names a library path that leads outside the game folder: g/a/1/a-1.jar:/tmp/evil.jar"},
      {"/logging/client/file/id", "../escape.xml",
       "The version file names a logging file that leads outside the game folder: ../escape.xml"},
      {"/id", "../escape", "The version file names a version id that leads outside the game folder: ../escape"},
      {"/id", "26.3:/tmp", "The version file names a version id that leads outside the game folder: 26.3:/tmp"},
  };
  int run = 0;
  // Each case changes one spot of the served version file and expects the run to end in error
  // naming the offending value.
  for (const auto& c : cases) {
    Json version = game.version;
    version[Json::json_pointer(c.pointer)] = c.value;
    // The version file served for 26.3 is replaced, so each launch reads the altered copy.
    fakes.on("GET", "piston_meta", "/standin/26.3.json", fakes::Reply::json(version));
    const std::string id = "unsafe-" + std::to_string(run++);
    launch_to_end(id);
    EXPECT_EQ(game_statuses(app.events(), id).back(), std::string("error:") + c.text);
  }
}

TEST_F(LaunchTest, AVersionWithNothingToFetchStillEnds) {
  // Whatever the size of its work lists, a run ends with its final status and frees the instance.
  const struct {
    const char* name;
    const char* pointer;
    Json value;
  } cases[] = {
      {"no-libraries", "/libraries", Json::array()},
      {"no-assets", "/assetIndex", Json{{"id", "empty"}, {"url", fakes.base_url("piston_meta") + "/empty-index.json"}}},
  };
  // An asset index with no objects, for the no-assets case.
  fakes.on("GET", "piston_meta", "/empty-index.json", fakes::Reply::json(Json{{"objects", Json::object()}}));
  for (const auto& c : cases) {
    Json version = game.version;
    version[Json::json_pointer(c.pointer)] = c.value;
    fakes.on("GET", "piston_meta", "/standin/26.3.json", fakes::Reply::json(version));
    launch_to_end(c.name);
    // Empty work lists still let the game start.
    EXPECT_TRUE(has_status(app.events(), c.name, "running")) << c.name;
    EXPECT_TRUE(game_statuses(app.events(), c.name).back().starts_with("exited")) << c.name;
    // Freed: the same instance launches again.
    testing::wait_for_runs_to_settle(states.games, app);
    launch_to_end(c.name);
  }
  // An empty list succeeds within 10 s and sends no status for its id, not even the 0.0 start.
  EXPECT_EQ(testing::run_task(fetch_files_parallel({}, app, "none", "Downloading assets", kAssetDownloadLimit), 10s),
            Result<>{});
  EXPECT_TRUE(game_statuses(app.events(), "none").empty());
}

TEST_F(LaunchTest, KillEndsTheGamesWholeProcessGroup) {
  ASSERT_EQ(testing::invoke(host, "game_launch", launch_args("helper", "-Dstandin.child=true -Dstandin.sleepMs=60000")),
            CommandResult(Json(nullptr)));
  // The game prints the id of the process group it runs in after this prefix.
  const std::string prefix = "standin: group ";
  ASSERT_TRUE(app.wait_for([&](const auto& events) {
    return std::ranges::any_of(events, [&](const RecordedEvent& event) {
      return event.name == "game-log" && event.payload["line"].template get<std::string>().starts_with(prefix);
    });
  }));
  pid_t group = 0;
  for (const std::string& line : app.lines("game-log", "helper"))
    if (line.starts_with(prefix)) group = std::stoi(line.substr(prefix.size()));
  ASSERT_GT(group, 0);
  // live_members counts processes still in the group.
  EXPECT_EQ(testing::live_members(group), 2);  // the game and its helper

  EXPECT_EQ(testing::invoke(host, "game_kill", Json{{"id", "helper"}}), CommandResult(Json(nullptr)));
  // Polls up to 100 times at 50 ms, 5 s in all, for the group to empty.
  for (int i = 0; i < 100 && testing::live_members(group) > 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing::live_members(group), 0);
  if (testing::live_members(group) > 0) ::kill(-group, SIGKILL);  // nothing left behind when it fails
}

// Throws from the step it sends once, as any step of a launch may (memory running out, a library's
// exception), and records everything else.
class ThrowingApp : public testing::RecordingApp {
 public:
  explicit ThrowingApp(std::string step) : step_(std::move(step)) {}
  void emit(std::string_view event, std::string payload) override {
    // exchange makes the throw happen only once, even with emits from several threads; later emits
    // of the same step are recorded.
    if (payload.find(step_) != std::string::npos && !thrown_.exchange(true)) throw std::runtime_error("out of luck");
    RecordingApp::emit(event, std::move(payload));
  }

 private:
  std::string step_;
  std::atomic<bool> thrown_ = false;
};

TEST_F(LaunchTest, ARunWhoseWorkThrowsEndsWithAnErrorAndFreesTheInstance) {
  ThrowingApp throwing("Reading game files");
  // states are shared with the fixture, so this login lands in the same auth the fixture's host
  // uses.
  testing::run_task(testing::cache_game_login(throwing, states.auth, kToken));
  testing::CommandHost throwing_host{throwing, states};
  ASSERT_EQ(testing::invoke(throwing_host, "game_launch", launch_args("thrown")), CommandResult(Json(nullptr)));
  ASSERT_TRUE(throwing.wait_for([](const auto& events) { return has_final_status(events, "thrown"); }));
  // The throw comes while emitting "Reading game files", so that status is never recorded, and the
  // run ends in error with the exception's text.
  EXPECT_EQ(game_statuses(throwing.events(), "thrown"),
            (std::vector<std::string>{"preparing:Signing in", "error:out of luck"}));
  EXPECT_EQ(throwing.lines("game-log", "thrown"), std::vector<std::string>{"[Korvanta] out of luck"});
  testing::wait_for_runs_to_settle(states.games, throwing);
  // The fixture's host launching the id again shows the throwing run freed it.
  EXPECT_EQ(testing::invoke(host, "game_launch", launch_args("thrown")), CommandResult(Json(nullptr)));
}

TEST_F(LaunchTest, ATokenLongerThanTheLoggedLineIsStillHidden) {
  // The token sits early in the arguments and runs past the 600-character cut: masked whole before
  // the cut, no piece of it shows.
  std::string token;
  // Appends "piece0.", "piece1." and so on until the token reaches at least 1000 characters, past
  // the cut.
  for (int i = 0; token.size() < 1000; ++i) token += "piece" + std::to_string(i) + ".";
  testing::run_task(testing::cache_game_login(app, states.auth, token));
  Json version = game.version;
  // Inserted first among the JVM arguments, so the token begins before the 600-character cut of
  // the Arguments line.
  version["arguments"]["jvm"].insert(version["arguments"]["jvm"].begin(), "-Dstandin.session=${auth_access_token}");
  fakes.on("GET", "piston_meta", "/standin/26.3.json", fakes::Reply::json(version));
  launch_to_end("long-token");
  const auto lines = app.lines("game-log", "long-token");
  const auto arguments = std::ranges::find_if(lines, [](const std::string& line) {
    return line.starts_with("[Korvanta] Arguments: ");
  });
  ASSERT_NE(arguments, lines.end());
  EXPECT_NE(arguments->find("-Dstandin.session=<token>"), std::string::npos) << *arguments;
  // Not even the token's first 12 characters may show.
  EXPECT_EQ(arguments->find(token.substr(0, 12)), std::string::npos) << *arguments;
  // The game still received the whole token, as its hash shows.
  EXPECT_TRUE(contains(lines, "standin: token sha256 " + fakes::sha256_hex(token)));
}

// A file the launch needs and does not have, with no address in the version file to fetch it from.
TEST_F(LaunchTest, AVersionFileWithoutTheAddressOfAMissingFileEndsTheLaunch) {
  const std::pair<const char*, const char*> cases[] = {
      {"/downloads/client/url", "No client download for this version."},
      {"/assetIndex/url", "No asset index."},
  };
  int run = 0;
  for (const auto& [pointer, text] : cases) {
    Json version = game.version;
    const Json::json_pointer missing(pointer);
    // Erases the pointer's last key from its parent, so the url is gone while the rest of that
    // entry stays.
    version[missing.parent_pointer()].erase(missing.back());
    fakes.on("GET", "piston_meta", "/standin/26.3.json", fakes::Reply::json(version));
    const std::string id = "missing-" + std::to_string(run++);
    launch_to_end(id);
    // Each missing address ends the run with its own error text.
    EXPECT_EQ(game_statuses(app.events(), id).back(), std::string("error:") + text);
  }
}

// The fetcher on its own: retries, the failure it reports, and one fetch per destination.
TEST_F(LaunchTest, FetcherRetriesEachFileThreeTimesAndReportsTheFailure) {
  const Path folder = app.data_dir() / "fetch";
  std::vector<FetchItem> items;
  for (int i = 0; i < 5; ++i) {
    const std::string path = game.library_paths[i];
    // Each item holds a URL, a destination under folder, and an empty third field.
    items.push_back({fakes.base_url("libraries") + fakes::library_route(path), folder / path, std::nullopt});
  }
  items.push_back(items[1]);  // the same destination twice is fetched once
  // The third library always answers 500.
  fakes.on("GET", "libraries", fakes::library_route(game.library_paths[2]), fakes::Reply::status_only(500));

  const auto outcome = testing::run_task(fetch_files_parallel(items, app, "fetch", "Downloading libraries", 16));
  ASSERT_FALSE(outcome);
  // The reported failure includes the HTTP status.
  EXPECT_NE(outcome.error().find("500"), std::string::npos) << outcome.error();
  std::map<std::string, int> per_path;
  // Requests are counted by path, so retries of one file add up under one route.
  for (const auto& request : fakes.requests("libraries")) ++per_path[request.path_only()];
  for (int i = 0; i < 5; ++i) {
    const std::string route = fakes::library_route(game.library_paths[i]);
    // The failing file is tried three times; every other file once, including the one listed
    // twice.
    EXPECT_EQ(per_path[route], i == 2 ? 3 : 1) << route;
    // Only the failed file is missing on disk.
    EXPECT_EQ(std::filesystem::exists(folder / game.library_paths[i]), i != 2);
  }
  // The count runs over five distinct destinations, and it reaches 5/5 even though one file
  // failed.
  EXPECT_EQ(game_statuses(app.events(), "fetch"), (std::vector<std::string>{"preparing:Downloading libraries@0.0",
                                                              "preparing:Downloading libraries (5/5)@1.0"}));
}

}  // namespace
}  // namespace korvanta
