/*
 * Checks commands dispatched by name through a CommandHost over a recording app and shared states,
 * comparing either the answered JSON or the exact error text. The recording app captures opened
 * links and can be told to fail an open, so side effects are read back through app.opened(), the
 * data folder and the sign-in stop flag. Task commands are driven through spawn_task_command and a
 * promise.
 */
#include "main/dispatcher.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

#include <gtest/gtest.h>

#include "support/invoke.hpp"
#include "support/recording_app.hpp"

namespace korvanta {
namespace {

class Dispatcher : public ::testing::Test {
 protected:
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};

  // On success the text starts "no error: " followed by the dumped JSON, so a command that wrongly
  // succeeds still fails the comparison readably.
  std::string error(std::string_view name, Payload args) {
    auto result = testing::invoke(host, name, std::move(args));
    return result ? "no error: " + result->dump() : result.error();
  }
};

TEST_F(Dispatcher, UnknownNamesAreNotHandled) {
  // Names match exactly: a changed case, a leading or trailing space or an empty name is unknown.
  for (std::string name : std::vector<std::string>{"no_such", "Open_url", "open_url ", " open_url", ""}) {
    EXPECT_EQ(error(name, Json::object()), "Command " + name + " not found");
  }
}

// Each fault names the key and command, then the reader's detail: a missing key (keys are
// case-sensitive, so "URL" does not count), a wrong JSON type, or a bytes payload where a keyed
// value was needed.
TEST_F(Dispatcher, ArgumentFaultsUseTheReadersFrame) {
  struct Case {
    std::string name;
    Payload args;
    std::string text;
  };
  const Case cases[] = {
      {"open_url", Json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", Json{{"URL", "https://x"}},
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", Json{{"url", 5}},
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_url", Json{{"url", nullptr}},
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"open_url", Json{{"url", Json::array()}},
       "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
      {"open_folder", Json{{"id", "x"}},
       "invalid args `kind` for command `open_folder`: command open_folder missing required key kind"},
      {"open_folder", Json{{"kind", true}, {"id", "x"}},
       "invalid args `kind` for command `open_folder`: invalid type: boolean `true`, expected a string"},
      {"game_folder", BytesPayload{"\x01\x02"},
       "invalid args `id` for command `game_folder`: command game_folder expected a value for key id but the IPC "
       "call used a bytes payload"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.name, c.args), c.text) << c.name;
}

TEST_F(Dispatcher, UnsignedArgumentsMustFitTheirWidth) {
  // number<T> checks type and range: 70000 exceeds a u16's 65535, -1 fails u32, a string or a
  // float is a type error, and 65535 fits.
  Args args("cmd", Json{{"port", 70000}, {"neg", -1}, {"text", "7"}, {"float", 1.5}, {"ok", 65535}});
  EXPECT_EQ(args.number<std::uint16_t>("port").error(),
            "invalid args `port` for command `cmd`: invalid value: integer `70000`, expected u16");
  EXPECT_EQ(args.number<std::uint32_t>("neg").error(),
            "invalid args `neg` for command `cmd`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(args.number<std::uint64_t>("text").error(),
            "invalid args `text` for command `cmd`: invalid type: string \"7\", expected u64");
  EXPECT_EQ(args.number<std::uint32_t>("float").error(),
            "invalid args `float` for command `cmd`: invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(*args.number<std::uint16_t>("ok"), 65535);
  // An absent key gives an empty optional rather than an error.
  EXPECT_EQ(*args.optional_u32("absent"), std::nullopt);
}

TEST_F(Dispatcher, OpenUrlTakesOnlyLowerCaseHttps) {
  for (std::string url : std::vector<std::string>{"HTTPS://example.com", "http://example.com", "javascript:alert(1)", "https:/", ""}) {
    EXPECT_EQ(error("open_url", Json{{"url", url}}), "Only https links can be opened.") << url;
  }
  // The bare prefix is enough: the command answers null and the app is asked to open it.
  EXPECT_EQ(*testing::invoke(host, "open_url", Json{{"url", "https://"}}), Json(nullptr));
  EXPECT_EQ(app.opened(), std::vector<std::string>{"https://"});
  // The recording app's open failure text comes back as the command's error.
  app.open_failure = "no browser";
  EXPECT_EQ(error("open_url", Json{{"url", "https://example.com"}}), "no browser");
}

// The id is checked first, so an empty id or one with a dot fails as "Invalid id." even with the
// unknown kind "nope"; kinds are case-sensitive.
TEST_F(Dispatcher, OpenFolderChecksIdThenKindAndCreatesTheFolder) {
  EXPECT_EQ(error("open_folder", Json{{"kind", "nope"}, {"id", ""}}), "Invalid id.");
  EXPECT_EQ(error("open_folder", Json{{"kind", "nope"}, {"id", "a.b"}}), "Invalid id.");
  EXPECT_EQ(error("open_folder", Json{{"kind", "Server"}, {"id", "abc"}}), "Unknown folder.");
  const std::string long_id(100, 'a');
  ASSERT_TRUE(testing::invoke(host, "open_folder", Json{{"kind", "instance"}, {"id", long_id}}));
  EXPECT_TRUE(std::filesystem::is_directory(app.data_dir() / "instances" / long_id));
  ASSERT_TRUE(testing::invoke(host, "open_folder", Json{{"kind", "server"}, {"id", "s1"}}));
  EXPECT_EQ(app.opened().back(), (app.data_dir() / "servers" / "s1").string());
}

// These only compute paths: the data folder still does not exist after both calls, and
// 65-character ids are refused.
TEST_F(Dispatcher, FolderQueriesAnswerPathsAndCreateNothing) {
  EXPECT_EQ(*testing::invoke(host, "game_folder", Json{{"id", "default"}}),
            Json((app.data_dir() / "instances" / "default").string()));
  EXPECT_EQ(*testing::invoke(host, "server_folder", Json{{"id", "abc"}}),
            Json((app.data_dir() / "servers" / "abc").string()));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir()));
  EXPECT_EQ(error("game_folder", Json{{"id", std::string(65, 'a')}}), "Invalid instance id.");
  EXPECT_EQ(error("server_folder", Json{{"id", std::string(65, 'a')}}), "Invalid server id.");
}

TEST_F(Dispatcher, NetworkInfoIsCompactAndCancelFlagsTheSignIn) {
  const auto info = testing::invoke(host, "network_info");
  ASSERT_TRUE(info);
  const std::string text = to_compact_json(*info);
  // lanIp depends on the machine, so only the compact shape is checked: null or a string.
  EXPECT_TRUE(text == R"({"lanIp":null})" || text.starts_with(R"({"lanIp":")")) << text;
  // Cancelling answers null and requests a stop on the current sign-in.
  EXPECT_EQ(*testing::invoke(host, "account_login_cancel"), Json(nullptr));
  EXPECT_TRUE(states.auth.sign_ins.current().stop_requested());
}

// A body that throws, after a wait or before its first one, still answers the page: with the
// exception's text, or a plain one when it carries none.
TEST_F(Dispatcher, ATaskCommandWhoseWorkThrowsAnswersWithAText) {
  // Waits at most 10 seconds for the completion callback, so a lost answer fails as "no answer"
  // instead of hanging the test.
  const auto answer = [&](TaskBody body) {
    std::promise<CommandResult> answered;
    auto future = answered.get_future();
    spawn_task_command(host.app, std::move(body), Args("cmd", Json::object()),
                       [&answered](CommandResult result) { answered.set_value(std::move(result)); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::string("no answer");
    auto result = future.get();
    return result ? "answered " + result->dump() : result.error();
  };
  // Thrown after resuming from a co_await; the answer is the exception's own message, path and
  // error text included.
  EXPECT_EQ(answer([](App&, Args) -> Task<CommandResult> {
              co_await run_blocking([] { return 0; });
              throw std::filesystem::filesystem_error(
                  "directory iterator cannot open directory", "/x",
                  std::make_error_code(std::errc::permission_denied));
            }),
            "filesystem error: directory iterator cannot open directory: Permission denied [/x]");
  // An int carries no message, so the plain fallback is answered; the unreachable co_return only
  // makes the lambda a coroutine.
  EXPECT_EQ(answer([](App&, Args) -> Task<CommandResult> {
              throw 5;
              co_return Json(nullptr);
            }),
            "Unexpected error.");
  EXPECT_EQ(answer([](App&, Args) -> Task<CommandResult> { co_return Json(1); }), "answered 1");
}

}  // namespace
}  // namespace korvanta
