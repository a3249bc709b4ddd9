#include "auth/token_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "auth/logout.hpp"
#include "support/fake_credential_store.hpp"
#include "support/keyring.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"
#include "support/self_run.hpp"


namespace korvanta {
namespace {

using testing::read_file;
using testing::write_file;

using testing::run_task;

std::string random_uuid() {
  std::random_device random;
  return "0000test" + std::to_string(random()) + std::to_string(random());
}

// Tests that write to a credential store run only inside the throw-away keyring of the test
// script, never in a developer's own one.
bool in_test_keyring() { return std::getenv("KORVANTA_TEST_KEYRING") != nullptr; }

class TokenStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_test_keyring()) GTEST_SKIP() << "needs the test keyring (scripts/with-test-keyring)";
  }
  void TearDown() override { testing::keyring_clear(secret_service(), uuid); }

  testing::RecordingApp app;
  std::string uuid = random_uuid();
  Path fallback() const { return app.data_dir() / (".token-" + uuid); }
};

TEST_F(TokenStore, TokenGoesToTheKeyringAndReplacesTheFallbackFile) {
  write_file(fallback(), "old token");
  ASSERT_TRUE(run_task(save_refresh_token(app, secret_service(), uuid, "M.C5 token/\xC3\xA9")));
  EXPECT_EQ(*testing::keyring_entry(secret_service(), uuid), "M.C5 token/\xC3\xA9");  // raw UTF-8 bytes
  EXPECT_FALSE(std::filesystem::exists(fallback()));
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), "M.C5 token/\xC3\xA9");
  // Another account's entry is a different entry.
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), random_uuid())), std::nullopt);
}

// The id is checked before the store is written: a refused id leaves no entry behind either.
TEST_F(TokenStore, ARefusedPlayerIdLeavesNoEntry) {
  for (std::string bad : {"../escape", "a/b", "id\n"}) {
    EXPECT_EQ(run_task(save_refresh_token(app, secret_service(), bad, "t")).error(), "Invalid player id.") << bad;
    EXPECT_FALSE(testing::keyring_entry(secret_service(), bad)) << bad;
  }
}

TEST_F(TokenStore, SecretThatIsNotUtf8IsNoToken) {
  ASSERT_TRUE(testing::keyring_store(secret_service(), uuid, "\xFF\xFE"));
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), std::nullopt);
}

TEST_F(TokenStore, LogoutDeletesEntryFileAndAccountAndEmptiesTheCache) {
  Auth auth;
  ASSERT_TRUE(run_task(save_account(app, Account{uuid, "Alex", std::nullopt, "client"})));
  ASSERT_TRUE(run_task(save_refresh_token(app, secret_service(), uuid, "token")));
  write_file(fallback(), "stale");
  *run_task(auth.login.lock()) = GameLogin{uuid, "Alex", "access", "client", {}};

  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::nullopt);
  EXPECT_FALSE(testing::keyring_entry(secret_service(), uuid));
  EXPECT_FALSE(std::filesystem::exists(fallback()));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "account.json"));
  EXPECT_FALSE(run_task(auth.login.lock())->has_value());
  EXPECT_EQ(run_task(account_logout(app, auth)).value(), std::nullopt);  // nothing left: still fine
}

// A keyring that was locked at a save keeps its older entry; the fallback file then holds the newest
// token, and a sign-out removes every copy it can reach and says which one it could not.
class TokenCopies : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeCredentialStore> keyring = std::make_shared<testing::FakeCredentialStore>();
  testing::RecordingApp app;
  std::string uuid = random_uuid();
  Path fallback() const { return app.data_dir() / (".token-" + uuid); }
  std::optional<std::string> read() { return run_task(read_refresh_token(app, keyring, uuid)).value_or("(keyring failed)"); }
  void save(const std::string& token) { ASSERT_TRUE(run_task(save_refresh_token(app, keyring, uuid, token))); }
};

TEST_F(TokenCopies, TheNewestTokenWinsWhicheverCopyHoldsIt) {
  save("old");
  keyring->set_locked(true);
  save("newer");  // refused by the keyring: into the file
  EXPECT_EQ(read_file(fallback()), "newer");
  keyring->set_locked(false);
  EXPECT_EQ(keyring->entry(uuid), "old");
  EXPECT_EQ(read(), "newer");

  save("newest");  // the keyring takes it again, and the file goes
  EXPECT_FALSE(std::filesystem::exists(fallback()));
  EXPECT_EQ(read(), "newest");

  // An unreadable newest copy is no token, not the older one.
  keyring->set_locked(true);
  save("unused");
  write_file(fallback(), "tok\xFF");
  keyring->set_locked(false);
  EXPECT_EQ(read(), std::nullopt);
}

// A fallback file the program cannot read as its own (a folder, an I/O error, a link planted there)
// is no token: the launch says the sign-in expired, and nothing ends the program.
TEST_F(TokenCopies, AFallbackFileThatIsNotAPlainFileIsNoToken) {
  save("in the keyring");
  std::filesystem::create_directories(fallback());
  EXPECT_EQ(read(), std::nullopt);
  std::filesystem::remove(fallback());
  const Path elsewhere = app.data_dir() / "elsewhere";
  write_file(elsewhere, "planted");
  std::filesystem::create_symlink(elsewhere, fallback());
  EXPECT_EQ(read(), std::nullopt);
}

// The keyring's answer decides what a read says: a keyring left locked is not an expired sign-in.
TEST_F(TokenCopies, AKeyringLeftLockedIsNoExpiredSignIn) {
  save("in the keyring");
  keyring->set_locked(true);
  EXPECT_EQ(run_task(read_refresh_token(app, keyring, uuid)).error(), kKeyringLockedAtRead);
}

TEST_F(TokenCopies, SignOutRemovesEveryCopyItCanReachAndSaysWhichStays) {
  for (const bool locked : {true, false}) {
    Auth auth;
    auth.credentials = keyring;
    ASSERT_TRUE(run_task(save_account(app, Account{uuid, "Alex", std::nullopt, "client"})));
    keyring->set_locked(false);
    save("in the keyring");
    keyring->set_locked(true);
    save("in the file");
    *run_task(auth.login.lock()) = GameLogin{uuid, "Alex", "access", "client", {}};

    keyring->set_locked(locked);
    const auto answer = run_task(account_logout(app, auth)).value();
    EXPECT_EQ(answer, locked ? std::optional<std::string>(kKeyringKeptSignIn) : std::nullopt);
    EXPECT_EQ(keyring->entry(uuid).has_value(), locked);
    EXPECT_FALSE(std::filesystem::exists(fallback()));
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "account.json"));
    EXPECT_FALSE(run_task(auth.login.lock())->has_value());
    keyring->set_locked(false);
    (void)keyring->delete_secret(uuid, {});
  }
}

// A keyring whose call, once cancelled, ends in another way than a cancel: gnome-keyring ends
// itself when its unlock prompt is dismissed, so the owner answers that the keyring is gone.
class KeyringEndingAtTheCancel final : public CredentialStore {
 public:
  explicit KeyringEndingAtTheCancel(KeyringOutcome outcome) : outcome_(outcome) {}
  std::shared_ptr<KeyringCall> ask(KeyringRequest, std::function<void(KeyringAnswer)> answer) const override {
    return std::make_shared<Call>(outcome_, std::move(answer));
  }

 private:
  struct Call final : KeyringCall {
    Call(KeyringOutcome outcome, std::function<void(KeyringAnswer)> answer)
        : outcome(outcome), answer(std::move(answer)) {}
    void cancel() override {
      std::call_once(answered, [&] { answer({outcome, {}}); });
    }
    KeyringOutcome outcome;
    std::function<void(KeyringAnswer)> answer;
    std::once_flag answered;
  };
  KeyringOutcome outcome_;
};

// A sign-in cancelled while the keyring waited on the user stores nothing, also when the keyring
// then answers something other than a cancel: no fallback file, and the sign-in says it was cancelled.
TEST(CancelledSave, StoresNothingWhateverEndsTheKeyringCall) {
  for (const auto outcome : {KeyringOutcome::gone, KeyringOutcome::unreachable, KeyringOutcome::refused}) {
    testing::RecordingApp app;
    const std::string uuid = random_uuid();
    std::stop_source cancel;
    auto saving = std::async(std::launch::async, [&] {
      return run_task(save_refresh_token(app, std::make_shared<KeyringEndingAtTheCancel>(outcome), uuid,
                                         "M.R3_BAY.cancelled", cancel.get_token()));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.request_stop();
    ASSERT_EQ(saving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto saved = saving.get();
    ASSERT_FALSE(saved) << "outcome " << static_cast<int>(outcome);
    EXPECT_EQ(saved.error(), kSignInCancelled);
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / (".token-" + uuid)));
  }
}

// Without a secret service: run in a child process whose session bus leads nowhere, since the
// client library keeps its first connection for the life of the process.
bool no_secret_service() { return std::getenv("KORVANTA_TEST_NO_SECRET_SERVICE") != nullptr; }

TEST(TokenFallback, WorksWithoutASecretService) {
  if (no_secret_service()) GTEST_SKIP() << "already the child";
  EXPECT_EQ(testing::run_self({.filter = "TokenFallbackChild.*",
                               .set_env = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvanta-bus",
                                           "KORVANTA_TEST_NO_SECRET_SERVICE=1"},
                               .drop_env = {"DBUS_SESSION_BUS_ADDRESS", "KORVANTA_TEST_KEYRING"}}),
            0);
}

class TokenFallbackChild : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(no_secret_service()) << "run through TokenFallback.WorksWithoutASecretService"; }
  testing::RecordingApp app;
  std::string uuid = random_uuid();
  Path fallback() const { return app.data_dir() / (".token-" + uuid); }
};

TEST_F(TokenFallbackChild, DISABLED_StoreRefusesSoTheTokenLandsInAPrivateFile) {
  EXPECT_FALSE(testing::keyring_store(secret_service(), uuid, "x"));
  // The data folder does not exist yet: a first sign-in must still save its token.
  ASSERT_TRUE(run_task(save_refresh_token(app, secret_service(), uuid, "token-1")));
  EXPECT_EQ(read_file(fallback()), "token-1");
  struct stat info {};
  ASSERT_EQ(::stat(fallback().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), "token-1");

  // A file left world-readable is replaced by a private one.
  ::chmod(fallback().c_str(), 0644);
  ASSERT_TRUE(run_task(save_refresh_token(app, secret_service(), uuid, "token-2")));
  ASSERT_EQ(::stat(fallback().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), "token-2");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.data_dir()), {}), 1);  // no temporary left
}

TEST_F(TokenFallbackChild, DISABLED_ReadingTheFile) {
  write_file(fallback(), "");
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), "");
  write_file(fallback(), " token\n");
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), " token\n");  // untrimmed
  write_file(fallback(), "tok\xFF");
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), std::nullopt);
  std::filesystem::remove(fallback());
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), std::nullopt);
}

TEST_F(TokenFallbackChild, DISABLED_Failures) {
  std::filesystem::create_directories(fallback());  // a folder in the file's place
  EXPECT_EQ(run_task(save_refresh_token(app, secret_service(), uuid, "t")).error(), "Couldn't save sign-in: Is a directory");

  // An id that is not plain never becomes a file name.
  for (std::string bad : {"../escape", "a/b", "", "..", "id\n"}) {
    EXPECT_EQ(run_task(save_refresh_token(app, secret_service(), bad, "t")).error(), "Invalid player id.") << bad;
    EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), bad)), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(app.data_dir().parent_path() / "escape"));

  app.no_data_home = true;
  EXPECT_EQ(run_task(save_refresh_token(app, secret_service(), uuid, "t")).error(), "No data folder: no home in this test");
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), uuid)), std::nullopt);
}

}  // namespace
}  // namespace korvanta
