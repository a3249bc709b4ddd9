#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "auth/game_login.hpp"
#include "auth/logout.hpp"
#include "auth/token_store.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "fakes/account_services.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using fakes::AccountRoute;
using fakes::CannedReply;
using testing::run_task;
using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  for (auto waited = 0ms; waited < limit; waited += 10ms) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class SignInFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    services.player_id = "0000feed" + std::to_string(random()) + std::to_string(random());
    fakes.reset();
    services.install(fakes);
  }
  void TearDown() override {
    fakes.reset();
    EXPECT_EQ(services.faults(), std::vector<std::string>{});
    (void)credential_entry(services.player_id).delete_credential();
  }

  // A signed-in account as a sign-in on an earlier run left it.
  void sign_in_earlier(const std::string& client_id = "saved-client") {
    ASSERT_TRUE(run_task(save_account(app, Account{services.player_id, "Old", std::nullopt, client_id})));
    services.valid_refresh_token = "M.R3_BAY.stored";
    ASSERT_TRUE(run_task(save_refresh_token(app, services.player_id, services.valid_refresh_token)));
  }
  Result<GameLogin> ensure() { return run_task(ensure_game_login(app, states.auth)); }
  std::string ensure_failure() {
    auto login = ensure();
    return login ? "signed in" : login.error();
  }
  // After a sign-out nothing of the account is left for the next launch to find.
  void expect_signed_out() {
    EXPECT_EQ(*testing::invoke(host, "account_get"), Json(nullptr));
    EXPECT_FALSE(credential_entry(services.player_id).get_secret());
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / (".token-" + services.player_id)));
    EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
    EXPECT_EQ(ensure_failure(), "Sign in with Microsoft to play.");
  }
  std::string form_value(AccountRoute route, std::size_t index, const std::string& key) {
    const auto requests = services.requests(route);
    for (const auto& [k, v] : requests.at(index).form)
      if (k == key) return v;
    return "(absent)";
  }

  fakes::FakeServices& fakes = fakes::shared_fakes();
  fakes::AccountServices services;
  testing::RecordingApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
};

TEST_F(SignInFlow, DeviceCodeSignInStoresAccountTokenAndCachedLogin) {
  auto info = testing::invoke(host, "account_login_start", Json{{"clientId", " \tclient-1 "}});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(to_compact_json(*info),
            R"({"deviceCode":"FAQABAAEAAAAm-06blBE1TpVMil8KPQ414yBCo3ZKuMDP8Rw0c8_mKXKdJEpKINnjC1jRfwa_uuF-yqKFw100qeiQDNGuRnS8FxCKeWCybjEPf2KoptmHGa3MEL5MXGl9yEDtaMRGBYpJNx_ssI2zYJP1uXqejSj1Kns69bdClF4BZxRpmJ1rcssZuY1-tTLw0vngmHYqRp0gAA","userCode":"FRWQDE7YL","verificationUri":"https://microsoft.com/devicelogin","interval":5,"expiresIn":900})");
  EXPECT_EQ(app.opened(), std::vector<std::string>{"https://microsoft.com/devicelogin"});
  EXPECT_EQ(form_value(AccountRoute::device_code, 0, "client_id"), "client-1");

  services.queue(AccountRoute::token, {400, fakes::account_sample("microsoft-token-authorization_pending.json")});
  auto account = testing::invoke(host, "account_login_finish",
                                 Json{{"clientId", " client-1\n"}, {"deviceCode", (*info)["deviceCode"]}, {"interval", 0}});
  ASSERT_TRUE(account) << account.error();
  const std::string expected = R"({"uuid":")" + services.player_id +
                               R"(","name":"Notch","skinUrl":"https://textures.minecraft.net/texture/292009a4925b58f02c77dadc3ecef07ea4c7472f64e0fdc32ce5522489362680","clientId":"client-1"})";
  EXPECT_EQ(to_compact_json(*account), expected);
  ASSERT_EQ(services.count(AccountRoute::token), 2u);
  EXPECT_EQ(form_value(AccountRoute::token, 1, "client_id"), "client-1");
  EXPECT_EQ(form_value(AccountRoute::token, 1, "device_code"), (*info)["deviceCode"]);

  EXPECT_EQ(to_compact_json(*testing::invoke(host, "account_get")), expected);
  EXPECT_EQ(run_task(read_refresh_token(app, services.player_id)), services.valid_refresh_token);
  const auto cached = *run_task(states.auth.login.lock());
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->access_token, "game-access-token");
  EXPECT_EQ(cached->client_id, "client-1");

  // Fresh: a launch needs no request at all.
  const auto before = services.requests(AccountRoute::profile).size();
  EXPECT_EQ(ensure()->access_token, "game-access-token");
  EXPECT_EQ(services.requests(AccountRoute::profile).size(), before);

  EXPECT_EQ(*testing::invoke(host, "account_logout"), Json(nullptr));
  EXPECT_EQ(*testing::invoke(host, "account_get"), Json(nullptr));
  EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
  EXPECT_EQ(ensure_failure(), "Sign in with Microsoft to play.");
}

TEST_F(SignInFlow, StartFailures) {
  const auto start_error = [&](const std::string& client_id) {
    auto result = testing::invoke(host, "account_login_start", Json{{"clientId", client_id}});
    return result ? "started" : result.error();
  };
  states.auth.login_cancelled = true;
  EXPECT_EQ(start_error(" \xE3\x80\x80 "), "Add your Azure client ID first.");
  EXPECT_TRUE(states.auth.login_cancelled);  // untouched when refused up front
  EXPECT_EQ(services.count(AccountRoute::device_code), 0u);

  services.queue(AccountRoute::device_code, {400, R"({"error":"unauthorized_client","error_description":"AADSTS7000218: The request body must contain client_assertion.\r\nTrace ID: 1"})"});
  EXPECT_EQ(start_error("c"), "Turn on \"Allow public client flows\" for your Azure app (Authentication page), then try again.");
  EXPECT_FALSE(states.auth.login_cancelled);

  services.queue(AccountRoute::device_code, {502, "<html>Bad gateway</html>"});
  EXPECT_EQ(start_error("c"), "error decoding response body");

  // Only an https page is ever opened; the code is still answered.
  services.queue(AccountRoute::device_code, {200, R"({"device_code":"d","user_code":"u","verification_uri":"file:///etc/passwd"})"});
  EXPECT_EQ(start_error("c"), "started");
  EXPECT_EQ(app.opened(), std::vector<std::string>{});
}

TEST_F(SignInFlow, PollEndings) {
  const auto finish_error = [&] {
    auto result = testing::invoke(host, "account_login_finish", Json{{"clientId", "c"}, {"deviceCode", "d"}, {"interval", 0}});
    return result ? "signed in" : result.error();
  };
  const std::pair<CannedReply, std::string> cases[] = {
      {{400, R"({"error":"authorization_declined","error_description":"x"})"}, "Sign-in was declined."},
      {{400, R"({"error":"expired_token"})"}, "The code expired. Try signing in again."},
      {{400, fakes::account_sample("microsoft-token-invalid_grant.json")}, "AADSTS9002313: Invalid request. Request is malformed or invalid."},
      {{200, R"({"error":5,"access_token":"a"})"}, "Unexpected response from Microsoft (missing refresh_token)."},
      {{200, R"({"refresh_token":"r"})"}, "Unexpected response from Microsoft (missing access_token)."},
  };
  for (const auto& [reply, text] : cases) {
    services.queue(AccountRoute::token, reply);
    EXPECT_EQ(finish_error(), text);
  }
  // A chain failure stores nothing.
  services.queue(AccountRoute::xsts_authorize, {401, fakes::account_sample("xbox-xsts-authorize-401.json")});
  EXPECT_EQ(finish_error(), "This Microsoft account has no Xbox profile. Sign in once at xbox.com to create one, then try again.");
  EXPECT_EQ(*testing::invoke(host, "account_get"), Json(nullptr));
  EXPECT_EQ(run_task(read_refresh_token(app, services.player_id)), std::nullopt);
  EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
}

TEST_F(SignInFlow, CancelEndsAPendingPollAndSlowDownLengthensTheWait) {
  services.hold(AccountRoute::token);
  services.queue(AccountRoute::token, {400, R"({"error":"authorization_pending"})"});
  auto finish = std::async(std::launch::async, [&] {
    return testing::invoke(host, "account_login_finish", Json{{"clientId", "c"}, {"deviceCode", "d"}, {"interval", 0}});
  });
  ASSERT_TRUE(wait_until([&] { return services.count(AccountRoute::token) == 1; }));
  EXPECT_EQ(*testing::invoke(host, "account_login_cancel"), Json(nullptr));
  services.release(AccountRoute::token);
  EXPECT_EQ(finish.get().error(), "Sign-in cancelled.");
  EXPECT_EQ(services.count(AccountRoute::token), 1u);  // no request after the cancel

  // Each slow_down adds 5 seconds to every later wait: 1 s, then 6 s.
  ASSERT_TRUE(testing::invoke(host, "account_login_start", Json{{"clientId", "c"}}));  // clears the flag
  services.queue(AccountRoute::token, {400, R"({"error":"slow_down"})"});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::invoke(host, "account_login_finish", Json{{"clientId", "c"}, {"deviceCode", "d"}, {"interval", 0}}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 7s);
  EXPECT_EQ(services.count(AccountRoute::token), 3u);
}

TEST_F(SignInFlow, AfterARestartTheFirstLaunchRefreshesOnceWithTheSavedClientId) {
  sign_in_earlier("saved-client");
  auto login = ensure();
  ASSERT_TRUE(login) << login.error();
  EXPECT_EQ(login->player_name, "Notch");
  EXPECT_EQ(login->client_id, "saved-client");
  ASSERT_EQ(services.count(AccountRoute::token), 1u);
  EXPECT_EQ(services.requests(AccountRoute::token)[0].body,
            "grant_type=refresh_token&client_id=saved-client&refresh_token=M.R3_BAY.stored&scope=XboxLive.signin+offline_access");
  // The new refresh token, name and skin are stored.
  EXPECT_EQ(run_task(read_refresh_token(app, services.player_id)), services.valid_refresh_token);
  EXPECT_EQ(run_task(load_account(app))->name, "Notch");

  EXPECT_TRUE(ensure());
  EXPECT_EQ(services.count(AccountRoute::token), 1u);
  EXPECT_EQ(services.count(AccountRoute::profile), 1u);
}

TEST_F(SignInFlow, AReplyWithoutARefreshTokenKeepsTheStoredOne) {
  sign_in_earlier();
  services.issue_refresh_tokens = false;
  ASSERT_TRUE(ensure());
  EXPECT_EQ(run_task(read_refresh_token(app, services.player_id)), "M.R3_BAY.stored");
  run_task(states.auth.login.lock())->reset();
  ASSERT_TRUE(ensure());  // the kept token still works
  EXPECT_EQ(services.count(AccountRoute::token), 2u);
}

TEST_F(SignInFlow, TwoLaunchesAtOnceMakeOneRefresh) {
  sign_in_earlier();
  services.hold(AccountRoute::token);
  auto first = std::async(std::launch::async, [&] { return ensure(); });
  ASSERT_TRUE(wait_until([&] { return services.count(AccountRoute::token) == 1; }));
  auto second = std::async(std::launch::async, [&] { return ensure(); });
  std::this_thread::sleep_for(200ms);
  services.release(AccountRoute::token);
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->access_token, b->access_token);
  EXPECT_EQ(services.count(AccountRoute::token), 1u);
  EXPECT_EQ(services.count(AccountRoute::profile), 1u);
}

TEST_F(SignInFlow, ASignOutDuringARefreshWaitsForItThenDeletesWhatItStored) {
  sign_in_earlier();
  services.hold(AccountRoute::token);
  auto launch = std::async(std::launch::async, [&] { return ensure(); });
  ASSERT_TRUE(wait_until([&] { return services.count(AccountRoute::token) == 1; }));
  auto logout = std::async(std::launch::async, [&] { return testing::invoke(host, "account_logout"); });
  EXPECT_EQ(logout.wait_for(300ms), std::future_status::timeout);
  services.release(AccountRoute::token);
  auto login = launch.get();
  ASSERT_TRUE(login) << login.error();  // the launch keeps its own copy
  EXPECT_EQ(*logout.get(), Json(nullptr));
  expect_signed_out();
}

// A sign-out while the sign-in still waits on the services wins over it: the sign-in stores
// nothing, whether it was polling or already walking the Xbox Live chain.
TEST_F(SignInFlow, ASignOutDuringASignInEndsItWithNothingStored) {
  for (const AccountRoute held : {AccountRoute::token, AccountRoute::profile}) {
    sign_in_earlier();
    services.hold(held);
    const std::size_t before = services.count(held);
    auto finish = std::async(std::launch::async, [&] {
      return testing::invoke(host, "account_login_finish", Json{{"clientId", "c"}, {"deviceCode", "d"}, {"interval", 0}});
    });
    ASSERT_TRUE(wait_until([&] { return services.count(held) > before; }));
    EXPECT_EQ(*testing::invoke(host, "account_logout"), Json(nullptr));
    services.release(held);
    auto answer = finish.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Sign-in cancelled.");
    expect_signed_out();
  }
}

TEST_F(SignInFlow, FreshnessNeedsMoreThan300Seconds) {
  // No account on disk: only the cache can answer.
  const auto cache = [&](std::chrono::seconds left) {
    *run_task(states.auth.login.lock()) =
        GameLogin{"u", "n", "cached-token", "c", std::chrono::steady_clock::now() + left};
  };
  cache(302s);
  EXPECT_EQ(ensure()->access_token, "cached-token");
  cache(300s);
  EXPECT_EQ(ensure_failure(), "Sign in with Microsoft to play.");
  EXPECT_EQ(run_task(states.auth.login.lock())->value().access_token, "cached-token");  // failure leaves it
}

TEST_F(SignInFlow, RefreshFailures) {
  sign_in_earlier();
  const std::string profile_url = endpoint("minecraft_services") + "/minecraft/profile";
  struct Case {
    AccountRoute route;
    CannedReply reply;
    std::string text;
  };
  const Case cases[] = {
      {AccountRoute::token, {200, "not json"}, "error decoding response body"},
      {AccountRoute::token, {400, R"({"error":"invalid_grant"})"}, "Your sign-in expired. Sign in with Microsoft again."},
      {AccountRoute::token, {400, R"({"error":{"code":1}})"}, "Unexpected response from Microsoft (missing access_token)."},
      {AccountRoute::token, {200, "[]"}, "Unexpected response from Microsoft (missing access_token)."},
      {AccountRoute::user_authenticate, {500, "{}"}, "Xbox Live sign-in failed (500)."},
      {AccountRoute::user_authenticate, {200, "not json"}, "Unexpected response from Microsoft (missing Token)."},
      {AccountRoute::user_authenticate, {200, R"({"Token":"t","DisplayClaims":{"xui":[]}})"}, "Unexpected Xbox Live response."},
      {AccountRoute::xsts_authorize, {401, R"({"XErr":2148916237})"}, "This account needs adult verification on xbox.com."},
      {AccountRoute::xsts_authorize, {401, ""}, "Xbox Live refused the sign-in."},
      {AccountRoute::xsts_authorize, {400, "{}"}, "Xbox Live authorization failed (400)."},
      {AccountRoute::xsts_authorize, {200, "{}"}, "Unexpected response from Microsoft (missing Token)."},
      {AccountRoute::login_with_xbox, {403, "{}"},
       "Microsoft hasn't approved this Azure client ID for Minecraft yet. Request access at aka.ms/mce-reviewappid, then try again once it's approved."},
      {AccountRoute::login_with_xbox, {429, "{}"}, "Minecraft sign-in failed (429)."},
      {AccountRoute::login_with_xbox, {200, R"({"access_token":5})"}, "Unexpected response from Microsoft (missing access_token)."},
      {AccountRoute::profile, {404, R"({"path":"/minecraft/profile","error":"NOT_FOUND"})"}, "This Microsoft account doesn't own Minecraft: Java Edition."},
      {AccountRoute::profile, {500, "{}"}, http_status_text(500, profile_url)},
      {AccountRoute::profile, {200, "<html>"}, "error decoding response body"},
      {AccountRoute::profile, {200, R"({"id":"x"})"}, "Unexpected response from Microsoft (missing name)."},
  };
  for (const auto& c : cases) {
    services.queue(c.route, c.reply);
    EXPECT_EQ(ensure_failure(), c.text) << c.reply.body;
    EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
  }

  // A new refresh token saved before a chain failure stays saved.
  EXPECT_EQ(run_task(read_refresh_token(app, services.player_id)), services.valid_refresh_token);

  // No stored token at all.
  (void)credential_entry(services.player_id).delete_credential();
  std::filesystem::remove(app.data_dir() / (".token-" + services.player_id));
  EXPECT_EQ(ensure_failure(), "Your sign-in expired. Sign in with Microsoft again.");
}

TEST_F(SignInFlow, LoginWithoutALifetimeLastsADay) {
  sign_in_earlier();
  services.queue(AccountRoute::login_with_xbox, {200, R"({"access_token":"game-access-token"})"});
  const auto before = std::chrono::steady_clock::now();
  auto login = ensure();
  const auto after = std::chrono::steady_clock::now();
  ASSERT_TRUE(login) << login.error();
  EXPECT_GE(login->expires_at, before + 86400s);
  EXPECT_LE(login->expires_at, after + 86400s);
}

}  // namespace
}  // namespace korvanta
