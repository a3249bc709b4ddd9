#include "auth/account_events.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::RecordedEvent;
using testing::RecordingApp;
using testing::run_task;

// Whether the newest "account" event names `name` (or says none is stored when `name` is empty).
bool last_account_is(const std::vector<RecordedEvent>& events, std::string_view name) {
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    if (event->name != kAccountEvent) continue;
    return name.empty() ? event->payload.is_null()
                        : event->payload.is_object() && event->payload.value("name", "") == name;
  }
  return false;
}

// The watcher runs as long as the process does, so the app it sends to is never destroyed here.
RecordingApp& lasting_app() { return *new RecordingApp("-account-watch"); }

TEST(AccountWatch, AnAccountFileThatIsALinkIsFollowed) {
  RecordingApp& app = lasting_app();
  const auto elsewhere = app.data_dir().parent_path() / "kept";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(app.data_dir());
  std::filesystem::create_symlink(elsewhere / "account.json", account_file_path(app.data_dir()));
  watch_account(app);
  ASSERT_TRUE(app.wait_for([](const auto& events) { return last_account_is(events, ""); }));

  // Saving replaces the file the link leads to, in the other folder.
  ASSERT_TRUE(run_task(save_account(app, Account{"u", "Alex", std::nullopt, "c"})));
  EXPECT_TRUE(app.wait_for([](const auto& events) { return last_account_is(events, "Alex"); }));
  ASSERT_TRUE(run_task(save_account(app, Account{"u", "Steve", std::nullopt, "c"})));
  EXPECT_TRUE(app.wait_for([](const auto& events) { return last_account_is(events, "Steve"); }));

  // Signing out removes the link.
  std::filesystem::remove(account_file_path(app.data_dir()));
  EXPECT_TRUE(app.wait_for([](const auto& events) { return last_account_is(events, ""); }));
  std::filesystem::remove_all(app.data_dir().parent_path());
}

TEST(AccountWatch, PlainFileSavedRemovedAndAMissingFolderMade) {
  RecordingApp& app = lasting_app();
  ASSERT_FALSE(std::filesystem::exists(app.data_dir()));
  watch_account(app);
  ASSERT_TRUE(app.wait_for([](const auto& events) { return last_account_is(events, ""); }));
  for (const char* name : {"Alex", "Steve", "Alex"}) {
    ASSERT_TRUE(run_task(save_account(app, Account{"u", name, std::nullopt, "c"})));
    EXPECT_TRUE(app.wait_for([&](const auto& events) { return last_account_is(events, name); })) << name;
  }
  std::filesystem::remove(account_file_path(app.data_dir()));
  EXPECT_TRUE(app.wait_for([](const auto& events) { return last_account_is(events, ""); }));
  std::filesystem::remove_all(app.data_dir().parent_path());
}

}  // namespace
}  // namespace korvanta
