// The real gnome-keyring, locked as it is after an automatic login, with a stand-in for the
// system prompter that answers its unlock prompts. Each test runs in a child process inside a
// D-Bus session of its own, with a keyring daemon of its own that a test may end.

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "auth/game_login.hpp"
#include "auth/logout.hpp"
#include "auth/token_store.hpp"
#include "support/files.hpp"
#include "support/keyring.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"
#include "support/self_run.hpp"
#include "support/wait.hpp"

extern char** environ;

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using testing::run_task;
using testing::wait_until;

constexpr const char* kPassword = "korvanta-locked-test";

bool in_own_session() { return std::getenv("KORVANTA_TEST_LOCKED_KEYRING") != nullptr; }

bool have_program(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A session bus that starts no service on demand: a keyring daemon a test ends stays gone, as
// one that crashed on a desktop whose keyring is not activatable.
constexpr const char* kSessionConfig = R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Runs one test of LockedKeyringChild in a D-Bus session of its own.
void run_in_own_session(const std::string& test) {
  if (in_own_session()) GTEST_SKIP() << "already the child";
  if (!have_program("gnome-keyring-daemon") || !have_program("dbus-run-session"))
    GTEST_SKIP() << "needs gnome-keyring-daemon and dbus-run-session";
  const testing::RecordingApp scratch;
  const Path config = scratch.data_dir().parent_path() / "session.conf";
  testing::write_file(config, kSessionConfig);
  EXPECT_EQ(testing::run_self({.filter = "LockedKeyringChild.DISABLED_" + test,
                               .set_env = {"KORVANTA_TEST_LOCKED_KEYRING=1"},
                               .drop_env = {"DBUS_SESSION_BUS_ADDRESS", "KORVANTA_TEST_KEYRING"},
                               .through = {"dbus-run-session", "--config-file=" + config.string(), "--"},
                               .limit = 120s}),
            0);
}

class LockedKeyringChild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(in_own_session()) << "run through LockedKeyring.*";
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    prompter = gcr_mock_prompter_start();
    ASSERT_NE(prompter, nullptr);
    home = testing::RecordingApp().data_dir().parent_path() / ("keyring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    start_daemon();
    std::random_device random;
    uuid = "0000lock" + std::to_string(random()) + std::to_string(random());
  }
  void TearDown() override {
    if (daemon > 0) {
      ::kill(daemon, SIGTERM);
      ::waitpid(daemon, nullptr, 0);
    }
    std::filesystem::remove_all(home);
  }

  // gnome-keyring with an unlocked "login" keyring in a throw-away home, asking its prompts of the
  // mock prompter of this process. Started again, it opens the keyring it left.
  void start_daemon() {
    std::vector<std::string> env_text = {"HOME=" + home.string(), "XDG_DATA_HOME=" + home.string(),
                                         "XDG_RUNTIME_DIR=" + home.string(),
                                         std::string("GNOME_KEYRING_TEST_PROMPTER=") + prompter};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view line(*entry);
      if (!line.starts_with("HOME=") && !line.starts_with("XDG_")) env_text.emplace_back(line);
    }
    std::vector<char*> env;
    for (auto& line : env_text) env.push_back(line.data());
    env.push_back(nullptr);
    int password_pipe[2];
    ASSERT_EQ(::pipe(password_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, password_pipe[0], 0);
    posix_spawn_file_actions_addclose(&actions, password_pipe[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
                    const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"), nullptr};
    const int spawned = ::posix_spawnp(&daemon, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(password_pipe[0]);
    ASSERT_EQ(spawned, 0);
    ASSERT_EQ(::write(password_pipe[1], kPassword, std::strlen(kPassword)), static_cast<ssize_t>(std::strlen(kPassword)));
    ::close(password_pipe[1]);
    ASSERT_TRUE(wait_until([&] { return secrets_have_owner(); })) << "the keyring daemon never took the bus name";
  }

  // The daemon ends, and nothing starts it again.
  void end_daemon() {
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    daemon = 0;
    ASSERT_TRUE(wait_until([&] { return !secrets_have_owner(); }));
  }

  bool secrets_have_owner() {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  // Locks the login keyring, as an automatic login leaves it.
  void lock() {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/collection/login'],)"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // Whether the keyring holds an entry of `uuid`, locked or not, without prompting.
  bool has_entry() {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", std::string(kCredentialService).c_str());
    g_variant_builder_add(&attributes, "{ss}", "user", uuid.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (reply == nullptr) return false;
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const bool found = g_variant_n_children(unlocked) + g_variant_n_children(locked) > 0;
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return found;
  }

  void sign_in_earlier(const std::string& token) {
    ASSERT_TRUE(run_task(save_account(app, Account{uuid, "Alex", std::nullopt, "client"})));
    ASSERT_TRUE(run_task(save_refresh_token(app, auth.credentials, uuid, token)));
    ASSERT_TRUE(has_entry());
    ASSERT_FALSE(std::filesystem::exists(fallback()));
  }
  Path fallback() const { return app.data_dir() / (".token-" + uuid); }
  std::future<Result<std::optional<std::string>>> sign_out_in_background() {
    return std::async(std::launch::async, [this] { return run_task(account_logout(app, auth)); });
  }

  GDBusConnection* bus = nullptr;
  const char* prompter = nullptr;
  pid_t daemon = 0;
  Path home;
  std::string uuid;
  testing::RecordingApp app;
  Auth auth;
};

// A sign-out with the keyring locked asks to unlock it and deletes; refused, it says the keyring
// kept the sign-in, and the entry is indeed still there.
TEST(LockedKeyring, SignOutUnlocksThenDeletesOrSaysWhatStays) { run_in_own_session("SignOutUnlocksThenDeletes"); }
TEST_F(LockedKeyringChild, DISABLED_SignOutUnlocksThenDeletes) {
  sign_in_earlier("M.R3_BAY.first");
  lock();
  gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::nullopt);
  EXPECT_FALSE(has_entry());
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());  // the unlock prompt was shown and answered

  sign_in_earlier("M.R3_BAY.second");
  lock();
  gcr_mock_prompter_expect_password_cancel();
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::optional<std::string>(kKeyringKeptSignIn));
  EXPECT_TRUE(has_entry());
  EXPECT_FALSE(std::filesystem::exists(fallback()));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "account.json"));

  // A start meanwhile asks nothing of the user: the locked entry stays, still named.
  gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
  Auth next_start;
  run_task(delete_what_sign_outs_left(app, next_start));
  EXPECT_TRUE(gcr_mock_prompter_is_expecting());
  EXPECT_TRUE(has_entry());
  EXPECT_EQ(run_task(stale_keyring_entries(app)), std::vector<std::string>{uuid});

  // Pressed again, the sign-out still knows of the entry it could not delete, and now can, once
  // the prompt expected above is answered.
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::nullopt);
  EXPECT_FALSE(has_entry());
}

// A second Sign out while the first waits on the unlock prompt neither ends the first nor answers
// before it: both answer done, and no copy of the token is left.
TEST(LockedKeyring, ASecondSignOutWaitsForTheFirst) { run_in_own_session("ASecondSignOutWaitsForTheFirst"); }
TEST_F(LockedKeyringChild, DISABLED_ASecondSignOutWaitsForTheFirst) {
  sign_in_earlier("M.R3_BAY.rotated");
  lock();
  gcr_mock_prompter_set_delay_msec(1500);
  gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
  auto first = sign_out_in_background();
  ASSERT_TRUE(wait_until([] { return gcr_mock_prompter_is_prompting(); }));
  auto second = sign_out_in_background();
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(first.get().value(), std::nullopt);
  EXPECT_EQ(second.get().value(), std::nullopt);
  EXPECT_FALSE(has_entry());
  EXPECT_FALSE(std::filesystem::exists(fallback()));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "account.json"));
}

// A save ended while the keyring asks to be unlocked stores nothing; ended at any moment of a
// save into an unlocked keyring, it either stored nothing or says it stored.
TEST(LockedKeyring, ACancelledSaveStoresNothingOrCompletes) { run_in_own_session("ACancelledSaveStoresNothingOrCompletes"); }
TEST_F(LockedKeyringChild, DISABLED_ACancelledSaveStoresNothingOrCompletes) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    testing::keyring_clear(auth.credentials, uuid);
    std::stop_source stop;
    const std::string token = "M.R3_BAY.round" + std::to_string(round);
    auto save = std::async(std::launch::async, [&] {
      return run_task(save_refresh_token(app, auth.credentials, uuid, token, stop.get_token()));
    });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    stop.request_stop();
    const auto saved = save.get();
    if (saved) {
      EXPECT_EQ(testing::keyring_entry(auth.credentials, uuid), token) << "round " << round;
    } else {
      EXPECT_EQ(saved.error(), kSignInCancelled) << "round " << round;
      EXPECT_FALSE(has_entry()) << "round " << round;
      EXPECT_FALSE(std::filesystem::exists(fallback())) << "round " << round;
    }
  }

  testing::keyring_clear(auth.credentials, uuid);
  lock();
  gcr_mock_prompter_set_delay_msec(60000);
  gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
  std::stop_source cancel;
  auto saving = std::async(std::launch::async, [&] {
    return run_task(save_refresh_token(app, auth.credentials, uuid, "M.R3_BAY.cancelled", cancel.get_token()));
  });
  ASSERT_TRUE(wait_until([] { return gcr_mock_prompter_is_prompting(); }));
  cancel.request_stop();
  ASSERT_EQ(saving.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(saving.get().error(), kSignInCancelled);
  EXPECT_FALSE(has_entry());
  EXPECT_FALSE(std::filesystem::exists(fallback()));
}

// The keyring daemon ends while its unlock prompt waits on the user: the launch's sign-in ends
// with a text at once instead of waiting for an answer that never comes.
TEST(LockedKeyring, ADaemonEndingUnderItsPromptEndsTheWait) { run_in_own_session("ADaemonEndingUnderItsPromptEndsTheWait"); }
TEST_F(LockedKeyringChild, DISABLED_ADaemonEndingUnderItsPromptEndsTheWait) {
  sign_in_earlier("M.R3_BAY.stored");
  lock();
  gcr_mock_prompter_set_delay_msec(60000);
  gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
  auto launch = std::async(std::launch::async, [&] { return run_task(ensure_game_login(app, auth)); });
  ASSERT_TRUE(wait_until([] { return gcr_mock_prompter_is_prompting(); }));
  end_daemon();
  ASSERT_EQ(launch.wait_for(20s), std::future_status::ready);
  const auto login = launch.get();
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), kKeyringGoneAtRead);
}

// A keyring that has gone (and is not started again on demand) is out of reach, not empty: the
// sign-out says the sign-in may still be in it, Play says the keyring can't be reached, and a
// sign-in meanwhile saves to the file. Once the keyring is back, the next start deletes what was
// left, so no second copy of a secret stays; the next sign-out would have done the same.
TEST(LockedKeyring, AKeyringOutOfReachIsNeverOneThatHoldsNothing) { run_in_own_session("AKeyringOutOfReach"); }
TEST_F(LockedKeyringChild, DISABLED_AKeyringOutOfReach) {
  sign_in_earlier("M.R3_BAY.first");
  end_daemon();
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::optional<std::string>(kKeyringUnreachableKeptSignIn));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "account.json"));
  start_daemon();
  EXPECT_TRUE(has_entry());
  run_task(delete_what_sign_outs_left(app, auth));  // the next start
  EXPECT_FALSE(has_entry());
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::nullopt);

  // Gone while an account is signed in: Play says so; a sign-in meanwhile leaves its token in the
  // file only once the keyring is back and the next start has run.
  sign_in_earlier("M.R3_BAY.second");
  end_daemon();
  const auto login = run_task(ensure_game_login(app, auth));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), kKeyringUnreachableAtRead);
  ASSERT_TRUE(run_task(save_refresh_token(app, auth.credentials, uuid, "M.R3_BAY.third")));
  EXPECT_EQ(testing::read_file(fallback()), "M.R3_BAY.third");
  start_daemon();
  EXPECT_TRUE(has_entry());
  Auth next_start;
  run_task(delete_what_sign_outs_left(app, next_start));
  EXPECT_FALSE(has_entry());
  EXPECT_EQ(run_task(read_refresh_token(app, auth.credentials, uuid)).value(), "M.R3_BAY.third");
  // The next save that reaches the keyring holds the one copy again.
  ASSERT_TRUE(run_task(save_refresh_token(app, auth.credentials, uuid, "M.R3_BAY.fourth")));
  EXPECT_FALSE(std::filesystem::exists(fallback()));
  EXPECT_TRUE(run_task(stale_keyring_entries(app)).empty());
}

// A copy started after the keyring went (and is not started again on demand) has never seen it,
// yet the account's token is in it: Play says the keyring can't be reached, a sign-in meanwhile
// names the entry it leaves behind, and the sign-out says the sign-in may still be in it. Once the
// keyring is back, the next start deletes the entry.
TEST(LockedKeyring, AKeyringGoneBeforeTheStartIsOutOfReachToo) { run_in_own_session("AKeyringGoneBeforeTheStart"); }
TEST_F(LockedKeyringChild, DISABLED_AKeyringGoneBeforeTheStart) {
  sign_in_earlier("M.R3_BAY.first");
  end_daemon();
  EXPECT_EQ(testing::run_self({.filter = "LockedKeyringCopy.DISABLED_StartsWithTheKeyringGone",
                               .set_env = {"KORVANTA_TEST_SHARED_HOME=" + app.data_dir().parent_path().string(),
                                           "KORVANTA_TEST_PLAYER=" + uuid}}),
            0);
  start_daemon();
  EXPECT_TRUE(has_entry());
  Auth next_start;
  run_task(delete_what_sign_outs_left(app, next_start));
  EXPECT_FALSE(has_entry());
}

// Two entries of one player, in two collections (one left by an earlier keyring): a read takes the
// one written last, wherever the keyring lists it, and a sign-out deletes both. (gnome-keyring
// happens to list the newest first; other Secret Services need not.)
TEST(LockedKeyring, AReadTakesTheNewestOfSeveralEntries) { run_in_own_session("AReadTakesTheNewestOfSeveralEntries"); }
TEST_F(LockedKeyringChild, DISABLED_AReadTakesTheNewestOfSeveralEntries) {
  static const SecretSchema schema = {
      "com.korvanta.launcher.RefreshToken",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  gcr_mock_prompter_expect_password_ok("other", nullptr);
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* other =
      secret_collection_create_sync(service, "other", nullptr, SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
  ASSERT_NE(other, nullptr) << (error ? error->message : "");
  const auto store_in_other = [&](const char* token) {
    ASSERT_TRUE(secret_password_store_sync(&schema, g_dbus_proxy_get_object_path(G_DBUS_PROXY(other)), "older",
                                           token, nullptr, &error, "service", std::string(kCredentialService).c_str(),
                                           "user", uuid.c_str(), nullptr));
  };
  // Entries carry their times in whole seconds.
  const auto next_second = [] { std::this_thread::sleep_for(1100ms); };
  store_in_other("M.R3_BAY.other-older");
  next_second();
  sign_in_earlier("M.R3_BAY.login-newer");
  EXPECT_EQ(run_task(read_refresh_token(app, auth.credentials, uuid)).value(), "M.R3_BAY.login-newer");
  next_second();
  store_in_other("M.R3_BAY.other-newer");
  EXPECT_EQ(run_task(read_refresh_token(app, auth.credentials, uuid)).value(), "M.R3_BAY.other-newer");
  // A sign-out deletes both.
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::nullopt);
  EXPECT_FALSE(has_entry());
  g_object_unref(other);
  g_object_unref(service);
}

// The program ends while its keyring call waits on the unlock prompt: the prompt goes with it.
// The other copy, a process of its own, waits on the prompt, then ends its keyring calls as the
// program does at exit and stays on until the test has seen the prompt go, so nothing but that
// call's end can have closed it.
TEST(LockedKeyring, QuittingWhileThePromptIsUpTakesThePromptAlong) { run_in_own_session("QuittingWhilePrompting"); }
TEST_F(LockedKeyringChild, DISABLED_QuittingWhilePrompting) {
  sign_in_earlier("M.R3_BAY.stored");
  lock();
  gcr_mock_prompter_set_delay_msec(60000);
  gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
  const Path home_of_app = app.data_dir().parent_path();
  auto copy = std::async(std::launch::async, [&] {
    return testing::run_self({.filter = "LockedKeyringCopy.DISABLED_QuitsWhilePrompting",
                              .set_env = {"KORVANTA_TEST_SHARED_HOME=" + home_of_app.string(),
                                          "KORVANTA_TEST_PLAYER=" + uuid}});
  });
  ASSERT_TRUE(wait_until([] { return gcr_mock_prompter_is_prompting(); }, 30s));
  testing::write_file(home_of_app / "quit", "");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(home_of_app / "ended"); }, 30s));
  EXPECT_TRUE(wait_until([] { return !gcr_mock_prompter_is_prompting(); }));
  testing::write_file(home_of_app / "seen", "");
  EXPECT_EQ(copy.get(), 0);
}

// The copy of QuittingWhilePrompting.
TEST(LockedKeyringCopy, DISABLED_QuitsWhilePrompting) {
  const char* shared = std::getenv("KORVANTA_TEST_SHARED_HOME");
  const char* player = std::getenv("KORVANTA_TEST_PLAYER");
  ASSERT_TRUE(shared != nullptr && player != nullptr) << "run through LockedKeyring.QuittingWhilePrompting";
  const Path home_of_app(shared);
  testing::RecordingApp app(testing::RecordingApp::SharedHome{home_of_app});
  auto reading = std::async(std::launch::async, [&] { return run_task(read_refresh_token(app, secret_service(), player)); });
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(home_of_app / "quit"); }, 30s));
  end_keyring_calls(std::chrono::milliseconds(500));
  testing::write_file(home_of_app / "ended", "");
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(home_of_app / "seen"); }, 30s));
  std::fflush(stdout);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);  // as the program ends: nothing waits on the read
}

// The copy of AKeyringGoneBeforeTheStart.
TEST(LockedKeyringCopy, DISABLED_StartsWithTheKeyringGone) {
  const char* shared = std::getenv("KORVANTA_TEST_SHARED_HOME");
  const char* player = std::getenv("KORVANTA_TEST_PLAYER");
  ASSERT_TRUE(shared != nullptr && player != nullptr) << "run through LockedKeyring.AKeyringGoneBeforeTheStartIsOutOfReachToo";
  testing::RecordingApp app(testing::RecordingApp::SharedHome{Path(shared)});
  Auth auth;
  const auto login = run_task(ensure_game_login(app, auth));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), kKeyringUnreachableAtRead);
  ASSERT_TRUE(run_task(save_refresh_token(app, auth.credentials, player, "M.R3_BAY.again")));
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::optional<std::string>(kKeyringUnreachableKeptSignIn));
}

}  // namespace
}  // namespace korvanta
