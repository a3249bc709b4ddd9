// JSON nested far deeper than any real document: refused with the text unreadable JSON gets at
// that place, and the process lives on.

#include <gtest/gtest.h>

#include "common/json_read.hpp"
#include "fakes/account_services.hpp"
#include "fakes/fake_services.hpp"
#include "fakes/mojang_routes.hpp"
#include "main/shared_states.hpp"
#include "support/game_events.hpp"
#include "support/game_runs.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using fakes::Reply;

// Exact text both parse paths must give for nesting past the limit, whether one level past it or
// far past.
const std::string kTooDeep = "parse error: nesting deeper than 512 levels";

// Depth opening brackets then depth closing ones: depth 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The same depth through objects: depth 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

// Both overloads of parse_json_text must accept exactly kJsonDepthLimit levels and refuse one
// more, and a depth of 100,000 must give the same text as one level past the limit.
TEST(JsonDepth, NestingIsRefusedJustPastTheLimit) {
  for (const auto& nested : {nested_arrays, nested_objects}) {
    EXPECT_TRUE(parse_json_text(nested(kJsonDepthLimit)));
    EXPECT_TRUE(parse_json_text<nlohmann::json>(nested(kJsonDepthLimit)));
    EXPECT_EQ(parse_json_text(nested(kJsonDepthLimit + 1)).error(), kTooDeep);
    EXPECT_EQ(parse_json_text<nlohmann::json>(nested(100'000)).error(), kTooDeep);
  }
  // Depth is what is open at once, not how many containers there are.
  std::string wide = "[";
  // Each element "[[]]" nests three deep counting the outer array, so some 4,000 containers are
  // parsed while at most three are open at once.
  for (int i = 0; i < 2'000; ++i) wide += "[[]],";
  // The final "[]" follows the last comma and "]" closes the outer array, keeping the text valid.
  EXPECT_TRUE(parse_json_text(wide + "[]]"));
  // Still the parser's own words for what is not JSON.
  EXPECT_EQ(parse_json_text("[1,").error(),
            "parse error at line 1, column 4: syntax error while parsing value - unexpected end of input; expected "
            "'[', '{', or a literal");
}

// SetUp clears the process-wide fakes before installing routes and caching a login; TearDown lets
// game runs settle before clearing the fakes again.
class DeepReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.reset();
    account_services.install(fakes);
    testing::run_task(testing::cache_game_login(app, states.auth, "token"));
  }
  void TearDown() override {
    testing::wait_for_runs_to_settle(states.games, app);
    fakes.reset();
  }

  fakes::FakeServices& fakes = fakes::shared_fakes();
  fakes::AccountServices account_services;
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
};

// A 100,000-deep array served by each service must surface through that service's usual error
// text, with kTooDeep wherever that text quotes the parse error.
TEST_F(DeepReplies, EveryServiceReplyIsRefusedWithItsPlacesText) {
  const std::string deep = nested_arrays(100'000);
  const std::string version_path = fakes::version_file_path(fakes, "26.3");
  const std::string version_url = fakes.base_url("piston_meta") + version_path;

  // Unless the command itself fails, the result is the last game status of instance "deep" once a
  // final one is seen, which is where the version-file failure appears.
  const auto launch_failure = [&]() -> std::string {
    const Json config = {{"instanceId", "deep"}, {"loader", "vanilla"}, {"memoryMb", 512}, {"javaPath", ""},
                         {"jvmArgs", ""}};
    if (auto answer = testing::invoke(host, "game_launch", Json{{"config", config}}); !answer) return answer.error();
    if (!app.wait_for([](const auto& events) { return testing::final_game_statuses(events, "deep") > 0; }))
      return "no final status";
    return testing::game_statuses(app.events(), "deep").back();
  };
  // A success is turned into "answered ..." so it can never equal an expected error text.
  const auto command_failure = [&](const char* name, Json args) -> std::string {
    auto answer = testing::invoke(host, name, std::move(args));
    return answer ? "answered " + to_compact_json(*answer) : answer.error();
  };
  const Json search = {{"apiKey", "key"},       {"query", "x"}, {"classId", 6},  {"modLoader", 4},
                       {"gameVersion", "26.3"}, {"index", 0},   {"pageSize", 20}};

  const struct {
    const char* place;
    std::function<void()> serve;
    std::function<std::string()> failure;
    std::string text;
  } cases[] = {
      {"a version file, through the HTTP client",
       [&] { fakes.on("GET", "piston_meta", version_path, Reply::text(deep)); }, launch_failure,
       "error:Bad response from " + version_url + ": " + kTooDeep},
      {"a CurseForge search reply", [&] { fakes.on("GET", "curseforge", "/v1/mods/search", Reply::text(deep)); },
       [&] { return command_failure("curseforge_search", search); }, "Unexpected CurseForge response: " + kTooDeep},
      {"a reply of the identity platform",
       [&] { account_services.queue(fakes::AccountRoute::device_code, {200, deep}); },
       [&] { return command_failure("account_login_start", Json{{"clientId", "c"}}); },
       "error decoding response body"},
  };
  // Each serve registers its deep reply before the matching command sends its request.
  for (const auto& c : cases) {
    c.serve();
    EXPECT_EQ(c.failure(), c.text) << c.place;
  }
}

}  // namespace
}  // namespace korvanta
