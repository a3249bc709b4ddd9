// The CurseForge search command driven through the dispatcher against the fake CurseForge API.

#include <gtest/gtest.h>

#include "content_services.hpp"
#include "curseforge/curseforge_commands.hpp"
#include "fake_services.hpp"
#include "main/shared_states.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"

namespace korvanta {
namespace {

using fakes::Reply;

// Overrides are merged over the defaults. A discarded JSON value removes the key, and any other
// value, null included, replaces it.
Json search_args(Json overrides = Json::object()) {
  Json args = {{"apiKey", "key"},       {"query", "sodium"}, {"classId", 6},  {"modLoader", 4},
               {"gameVersion", "26.3"}, {"index", 0},        {"pageSize", 20}};
  for (const auto& [key, value] : overrides.items()) {
    if (value.is_discarded())
      args.erase(key);
    else
      args[key] = value;
  }
  return args;
}

// Each test drives the command through a CommandHost built on a recording app and fresh shared
// states, while all tests share one set of fakes.
class CurseForgeSearchCommand : public ::testing::Test {
 protected:
  // The fakes are shared by all tests, so each test starts by resetting them.
  void SetUp() override { fakes.reset(); }

  CommandResult search(Json args) { return testing::invoke(host, "curseforge_search", std::move(args)); }
  // The query string of the one request the fake saw.
  std::string sent_query() const {
    const auto requests = fakes.requests("curseforge");
    // A wrong request count comes back as a marker text, so the caller's comparison fails and
    // shows the count.
    if (requests.size() != 1) return "requests: " + std::to_string(requests.size());
    EXPECT_EQ(requests[0].path_only(), "/v1/mods/search");
    // With no '?' in the path, find gives npos and npos + 1 wraps to 0, so the whole path is
    // returned.
    return requests[0].path.substr(requests[0].path.find('?') + 1);
  }

  fakes::FakeServices& fakes = fakes::shared_fakes();
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
};

TEST_F(CurseForgeSearchCommand, AnswersTheServicesReplyUnchanged) {
  const Json reply = fakes::curseforge_list(
      Json::array({fakes::curseforge_mod(394468, "Sodium"), fakes::curseforge_mod(238222, "JEI")}));
  fakes.on("GET", "curseforge", "/v1/mods/search", Reply::json(reply));
  // The key is padded with blanks and a tab. The header check below expects it trimmed to
  // "key-123".
  auto answer = search(search_args({{"apiKey", " \tkey-123 "}}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, reply);
  EXPECT_EQ(to_compact_json(*answer), to_compact_json(reply));  // member order kept too
  const auto request = fakes.requests("curseforge").at(0);
  EXPECT_EQ(request.header("x-api-key"), "key-123");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_TRUE(app.events().empty());  // nothing logged
}

TEST_F(CurseForgeSearchCommand, BuildsTheQueryFromTheArguments) {
  fakes.on("GET", "curseforge", "/v1/mods/search", Reply::json(fakes::curseforge_list(Json::array())));
  // The fixed prefix comes from the default arguments, with index forced to 40 on the line that
  // sets it below.
  const std::string fixed = "gameId=432&classId=6&gameVersion=26.3&index=40";
  // pageSize 500 is capped at 50, and 0 is kept. A null or discarded modLoader drops
  // modLoaderType, but 0 is sent. A blank query drops searchFilter. A padded query is trimmed and
  // its blanks become '+'. Reserved characters are percent-escaped, '*' is left alone, and an
  // empty gameVersion is sent with an empty value.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), fixed + "&pageSize=20&sortField=2&sortOrder=desc&searchFilter=sodium&modLoaderType=4"},
      {{{"pageSize", 500}, {"modLoader", nullptr}},
       fixed + "&pageSize=50&sortField=2&sortOrder=desc&searchFilter=sodium"},
      {{{"pageSize", 0}, {"modLoader", 0}, {"query", "  "}},
       fixed + "&pageSize=0&sortField=2&sortOrder=desc&modLoaderType=0"},
      {{{"query", " just enough items "}, {"modLoader", Json(Json::value_t::discarded)}},
       fixed + "&pageSize=20&sortField=2&sortOrder=desc&searchFilter=just+enough+items"},
      {{{"query", "a&b=c/ü*"}, {"gameVersion", ""}},
       "gameId=432&classId=6&gameVersion=&index=40&pageSize=20&sortField=2&sortOrder=desc"
       "&searchFilter=a%26b%3Dc%2F%C3%BC*&modLoaderType=4"},
  };
  for (const auto& [overrides, query] : cases) {
    // Each case resets the fakes so sent_query sees only that case's single request, then
    // registers the route again.
    fakes.reset();
    fakes.on("GET", "curseforge", "/v1/mods/search", Reply::json(fakes::curseforge_list(Json::array())));
    Json args = search_args(overrides);
    args["index"] = 40;
    ASSERT_TRUE(search(args).has_value()) << overrides;
    EXPECT_EQ(sent_query(), query) << overrides;
  }
}

// 401 and 403 share the key text, and any other status is reported by number, even with a JSON
// body. Unreadable bodies get a prefix followed by the reader's reason. The redirect case expects
// 404 from the unrouted target, not the redirect's own status.
TEST_F(CurseForgeSearchCommand, FailureTexts) {
  const std::pair<Reply, std::string> cases[] = {
      {Reply::status_only(401), "CurseForge rejected the API key. Check it in Settings."},
      {Reply::status_only(403), "CurseForge rejected the API key. Check it in Settings."},
      {Reply::status_only(204), "CurseForge returned 204."},
      {Reply::json(Json::object(), 500), "CurseForge returned 500."},
      {Reply::text(""), "Unexpected CurseForge response: "},
      {Reply::text("{\"data\": ["), "Unexpected CurseForge response: "},
      {Reply::redirect("/curseforge/v2/elsewhere"), "CurseForge returned 404."},
  };
  for (const auto& [reply, text] : cases) {
    fakes.reset();
    fakes.on("GET", "curseforge", "/v1/mods/search", reply);
    auto answer = search(search_args());
    ASSERT_FALSE(answer.has_value()) << text;
    EXPECT_TRUE(answer.error().starts_with(text)) << answer.error();
    // Only the "Unexpected" texts end in ": ". For these, the error must carry more than the
    // prefix.
    if (text.ends_with(": ")) {
      EXPECT_GT(answer.error().size(), text.size()) << "the reader's reason follows";
    }
  }
}

TEST_F(CurseForgeSearchCommand, RefusesBeforeAskingTheService) {
  // An empty key and a key made only of blanks, including a wide Unicode space, are both refused
  // as missing.
  for (const char* key : {"", "  \t\u3000"}) {
    EXPECT_EQ(search(search_args({{"apiKey", key}})),
              CommandResult(std::unexpected("A CurseForge API key is required.")));
  }
  // Argument faults come from the command bridge, before the key check.
  auto bad = search(search_args({{"apiKey", ""}, {"pageSize", -1}}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("invalid args `pageSize` for command `curseforge_search`")) << bad.error();
  // A missing classId is also refused.
  EXPECT_FALSE(search(search_args({{"classId", Json(Json::value_t::discarded)}})).has_value());
  // None of the refusals above may reach the fake service.
  EXPECT_TRUE(fakes.requests("curseforge").empty());
}

TEST_F(CurseForgeSearchCommand, AnUnreachableServiceIsReported) {
  // The reply is cut off after zero bytes, so no response arrives and the command must report the
  // service as unreachable.
  fakes.on("GET", "curseforge", "/v1/mods/search", Reply::json(Json::object()).cut_after(0));
  auto answer = search(search_args());
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Couldn't reach CurseForge: ")) << answer.error();
}

}  // namespace
}  // namespace korvanta
