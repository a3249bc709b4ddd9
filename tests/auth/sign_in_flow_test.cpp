#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "auth/account.hpp"
#include "auth/account_events.hpp"
#include "auth/game_login.hpp"
#include "auth/logout.hpp"
#include "auth/sign_in_lock.hpp"
#include "auth/token_store.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "fakes/account_services.hpp"
#include "support/fake_credential_store.hpp"
#include "support/keyring.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"
#include "support/self_run.hpp"
#include "support/wait.hpp"

namespace korvanta {
namespace {

using fakes::AccountRoute;
using fakes::CannedReply;
using testing::run_task;
using testing::wait_until;
using namespace std::chrono_literals;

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
    testing::keyring_clear(secret_service(), services.player_id);
  }

  // A signed-in account as a sign-in on an earlier run left it.
  // In the order a sign-in saves: the token, then the account.
  void sign_in_earlier(const std::string& client_id = "saved-client") {
    services.valid_refresh_token = "M.R3_BAY.stored";
    ASSERT_TRUE(run_task(save_refresh_token(app, secret_service(), services.player_id, services.valid_refresh_token)));
    ASSERT_TRUE(run_task(save_account(app, Account{services.player_id, "Old", std::nullopt, client_id})));
  }
  Result<GameLogin> ensure() { return run_task(ensure_game_login(app, states.auth)); }
  // What Play says for an account whose token is in neither the keyring nor the file: expired,
  // unless no Secret Service is on this session's bus, which then keeps it out of reach.
  static std::string no_token_text() {
    KeyringRequest probe{KeyringOp::lookup, "0000probe", {}};
    const bool no_keyring = run_task(keyring_call(secret_service(), probe)).outcome == KeyringOutcome::no_service;
    return no_keyring ? std::string(kKeyringUnreachableAtRead) : "Your sign-in expired. Sign in with Microsoft again.";
  }
  std::string ensure_failure() {
    auto login = ensure();
    return login ? "signed in" : login.error();
  }
  // After a sign-out nothing of the account is left for the next launch to find.
  void expect_signed_out() {
    EXPECT_EQ(*testing::invoke(host, "account_get"), Json(nullptr));
    EXPECT_FALSE(testing::keyring_entry(secret_service(), services.player_id));
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / (".token-" + services.player_id)));
    EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
    EXPECT_EQ(ensure_failure(), "Sign in with Microsoft to play.");
  }
  // A failed sign-in leaves no account, no token and no cached game sign-in behind.
  void expect_nothing_stored() {
    EXPECT_EQ(*testing::invoke(host, "account_get"), Json(nullptr));
    EXPECT_EQ(run_task(read_refresh_token(app, states.auth.credentials, services.player_id)), std::nullopt);
    EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
  }
  Json start() {
    auto info = testing::invoke(host, "account_login_start", Json{{"clientId", "c"}});
    EXPECT_TRUE(info) << info.error();
    return info ? *info : Json();
  }
  CommandResult finish(const Json& device_code = "d") {
    return testing::invoke(host, "account_login_finish", Json{{"clientId", "c"}, {"deviceCode", device_code}, {"interval", 0}});
  }
  std::future<CommandResult> finish_in_background(const Json& device_code) {
    return std::async(std::launch::async, [this, device_code] { return finish(device_code); });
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
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)), services.valid_refresh_token);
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
  states.auth.sign_ins.end_current();
  EXPECT_EQ(start_error(" \xE3\x80\x80 "), "Add your Azure client ID first.");
  EXPECT_TRUE(states.auth.sign_ins.current().stop_requested());  // no new sign-in when refused up front
  EXPECT_EQ(services.count(AccountRoute::device_code), 0u);

  services.queue(AccountRoute::device_code, {400, R"({"error":"unauthorized_client","error_description":"AADSTS7000218: The request body must contain client_assertion.\r\nTrace ID: 1"})"});
  EXPECT_EQ(start_error("c"), "Turn on \"Allow public client flows\" for your Azure app (Authentication page), then try again.");
  EXPECT_FALSE(states.auth.sign_ins.current().stop_requested());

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
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)), std::nullopt);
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

// A cancelled sign-in stays cancelled when a new one starts while its poll is still under way:
// whether that poll brings the approval or one more "pending", nothing of it is stored.
TEST_F(SignInFlow, ACancelledSignInNeverCompletesAfterANewStart) {
  for (const bool approved_in_that_poll : {true, false}) {
    const Json first = start();
    services.hold(AccountRoute::token);
    if (!approved_in_that_poll) services.queue(AccountRoute::token, {400, R"({"error":"authorization_pending"})"});
    const std::size_t polls = services.count(AccountRoute::token);
    auto finishing = finish_in_background(first["deviceCode"]);
    ASSERT_TRUE(wait_until([&] { return services.count(AccountRoute::token) > polls; }));
    EXPECT_EQ(*testing::invoke(host, "account_login_cancel"), Json(nullptr));
    const Json second = start();
    services.release(AccountRoute::token);
    const auto answer = finishing.get();
    ASSERT_FALSE(answer) << approved_in_that_poll;
    EXPECT_EQ(answer.error(), "Sign-in cancelled.");
    expect_nothing_stored();
    if (approved_in_that_poll) continue;
    // The sign-in started after the cancel is not affected by it.
    auto account = finish(second["deviceCode"]);
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ((*account)["uuid"], services.player_id);
  }
}

// What a page loaded afresh is handed of the sign-in is the one under way: a start that answers
// once the dialog was closed and a newer sign-in began (its request slow) hands nothing.
TEST_F(SignInFlow, TheSignInHandedToAFreshPageIsTheOneUnderWay) {
  const auto kept = [&] {
    const auto states = app.kept(kSignInEvent);
    return states.empty() ? Json() : states.back();
  };
  const Json first = start();
  EXPECT_EQ(kept()["code"], first);
  EXPECT_EQ(kept()["clientId"], "c");
  EXPECT_EQ(kept()["polling"], false) << "a page that died before it asked for the wait has a fresh page ask";
  services.hold(AccountRoute::token);
  const std::size_t polls = services.count(AccountRoute::token);
  auto waiting = finish_in_background(first["deviceCode"]);
  ASSERT_TRUE(wait_until([&] { return services.count(AccountRoute::token) > polls; }));
  EXPECT_EQ(kept()["polling"], true);
  // Ended with no cancel from the page (here a sign-out; a dismissed keyring prompt ends it so too):
  // a fresh page is told how it ended, not shown its code waiting for ever.
  states.auth.sign_ins.open_sign_out();
  services.release(AccountRoute::token);
  ASSERT_EQ(waiting.get().error(), "Sign-in cancelled.");
  EXPECT_EQ(kept()["error"], "Sign-in cancelled.");
  EXPECT_EQ(kept()["polling"], false);
  const Json second = start();
  EXPECT_EQ(kept()["code"], second);
  EXPECT_EQ(kept()["error"], nullptr);

  services.hold(AccountRoute::device_code);
  const std::size_t asked = services.count(AccountRoute::device_code);
  auto late = std::async(std::launch::async, [&] { return testing::invoke(host, "account_login_start", Json{{"clientId", "c"}}); });
  ASSERT_TRUE(wait_until([&] { return services.count(AccountRoute::device_code) > asked; }));
  EXPECT_EQ(*testing::invoke(host, "account_login_cancel"), Json(nullptr));
  EXPECT_EQ(kept(), Json(nullptr));
  states.auth.sign_ins.open();  // as the newer start does before its own request
  services.release(AccountRoute::device_code);
  (void)late.get();
  EXPECT_EQ(kept(), Json(nullptr));
}

// While the keyring asks to be unlocked, a cancel ends the sign-in at once and frees it for the
// next one; the prompt answered late changes nothing.
TEST_F(SignInFlow, ACancelDuringAnUnlockPromptFreesTheSignInAtOnce) {
  auto keyring = std::make_shared<testing::FakeCredentialStore>();
  states.auth.credentials = keyring;
  keyring->prompt_next(testing::FakeCredentialStore::Call::write);
  auto finishing = finish_in_background(start()["deviceCode"]);
  ASSERT_TRUE(keyring->wait_for_prompt());
  EXPECT_EQ(*testing::invoke(host, "account_login_cancel"), Json(nullptr));
  ASSERT_EQ(finishing.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(finishing.get().error(), "Sign-in cancelled.");
  expect_nothing_stored();

  const Json second = start();
  auto account = finish(second["deviceCode"]);
  ASSERT_TRUE(account) << account.error();
  const std::string token = services.valid_refresh_token;
  keyring->answer_prompt();
  EXPECT_EQ(keyring->entry(services.player_id), token);
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / (".token-" + services.player_id)));
  EXPECT_EQ(*testing::invoke(host, "account_get"), *account);
  EXPECT_EQ(run_task(states.auth.login.lock())->value().player_uuid, services.player_id);
}

// A sign-out whose keyring asks to be unlocked before the token can go holds the sign-in lock only
// while the user stays with it: a new sign-in ends the wait and goes through, and the prompt
// answered late deletes nothing of it.
TEST_F(SignInFlow, ANewSignInEndsASignOutWaitingOnTheKeyring) {
  auto keyring = std::make_shared<testing::FakeCredentialStore>();
  states.auth.credentials = keyring;
  ASSERT_TRUE(run_task(save_account(app, Account{services.player_id, "Old", std::nullopt, "saved-client"})));
  ASSERT_TRUE(keyring->set_secret(services.player_id, "M.R3_BAY.stored", {}));
  keyring->prompt_next(testing::FakeCredentialStore::Call::remove);
  auto logout = std::async(std::launch::async, [&] { return testing::invoke(host, "account_logout"); });
  ASSERT_TRUE(keyring->wait_for_prompt());

  const Json info = start();
  ASSERT_EQ(logout.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(*logout.get(), Json("Signed out, but your keyring is locked, so your saved sign-in is still in it."));
  EXPECT_TRUE(keyring->wait_for_no_prompt());
  auto account = finish(info["deviceCode"]);
  ASSERT_TRUE(account) << account.error();
  keyring->answer_prompt();
  EXPECT_EQ(keyring->entry(services.player_id), services.valid_refresh_token);
  EXPECT_EQ(*testing::invoke(host, "account_get"), *account);
  EXPECT_EQ(run_task(states.auth.login.lock())->value().player_uuid, services.player_id);
}

// How each step of the sign-in fails when its service cannot be reached, times out before its
// reply is whole, answers 5xx or sends a body that is not JSON. The HTTP
// client's own error texts carry a time in milliseconds, so those are matched as patterns.
class SignInNetworkFailures : public SignInFlow {
 protected:
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string pattern;  // a regular expression of the whole answer
  };

  // Points `service` at a port where nothing listens.
  void refuse(const std::string& service) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(socket);  // bound, never listened on, now closed: connections are refused
    point_endpoints({{service, "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port))}});
  }
  // Answers requests to `path` of `service` with headers only, holds the body until the test has
  // seen the request arrive, then closes: the service timed out before it could reply.
  void drop_after_holding(const std::string& service, const std::string& path) {
    fakes.on("POST", service, path, fakes::Reply::json(Json{{"held", true}}).stall_after(0));
    fakes.on("GET", service, path, fakes::Reply::json(Json{{"held", true}}).stall_after(0));
    dropping = {service, path};
  }
  bool dropped_request_arrived() const {
    for (const auto& request : fakes.requests(dropping->first))
      if (request.path_only() == dropping->second) return true;
    return false;
  }
  void point_endpoints(const std::vector<std::pair<std::string, std::string>>& overrides) {
    ::setenv("KORVANTA_ENDPOINTS", fakes.write_endpoints_file(overrides).c_str(), 1);
    reload_endpoints();
  }
  // Runs `attempt` for every case and checks its answer and that nothing was stored.
  void run(const std::vector<Case>& cases, const std::function<CommandResult()>& attempt) {
    for (const auto& c : cases) {
      fakes.reset();
      services.install(fakes);
      c.arrange();
      auto answer = std::async(std::launch::async, attempt);
      if (dropping) {
        ASSERT_TRUE(wait_until([&] { return dropped_request_arrived(); })) << c.name;
        fakes.release_stalls();
      }
      const auto result = answer.get();
      point_endpoints({});
      dropping.reset();
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(std::regex_match(result.error(), std::regex(c.pattern))) << c.name << ": " << result.error();
      expect_nothing_stored();
    }
  }
  // Arranges one reply of `route`.
  std::function<void()> reply(AccountRoute route, int status, std::string body) {
    return [this, route, status, body] { services.queue(route, {status, body}); };
  }
  static std::string quoted(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }
  std::string at(const std::string& service, const std::string& path) const { return quoted(endpoint(service) + path); }

  std::optional<std::pair<std::string, std::string>> dropping;
  const std::string refused_text = "Failed to connect to 127\\.0\\.0\\.1 port \\d+ after \\d+ ms: .+";
  const std::string dropped_text = "transfer closed with 13 bytes remaining to read";
};

TEST_F(SignInNetworkFailures, DeviceCodeStep) {
  const std::string devicecode = "/consumers/oauth2/v2.0/devicecode";
  const std::string token = "/consumers/oauth2/v2.0/token";
  const std::string decoding = "error decoding response body";
  run({{"start, refused", [&] { refuse("microsoft_login"); }, "Couldn't reach Microsoft: " + refused_text},
       {"start, dropped", [&] { drop_after_holding("microsoft_login", devicecode); }, "Couldn't reach Microsoft: " + dropped_text},
       {"start, 503", reply(AccountRoute::device_code, 503, "<html>Service Unavailable</html>"), decoding},
       {"start, not JSON", reply(AccountRoute::device_code, 200, R"({"device_code":"d",)"), decoding}},
      [&] { return testing::invoke(host, "account_login_start", Json{{"clientId", "c"}}); });
  run({{"poll, refused", [&] { refuse("microsoft_login"); }, "Couldn't reach Microsoft: " + refused_text},
       {"poll, dropped", [&] { drop_after_holding("microsoft_login", token); }, "Couldn't reach Microsoft: " + dropped_text},
       {"poll, 503", reply(AccountRoute::token, 503, "<html>Service Unavailable</html>"), decoding},
       {"poll, not JSON", reply(AccountRoute::token, 200, "access_token=a"), decoding}},
      [&] { return finish(); });
}

TEST_F(SignInNetworkFailures, XboxLiveAndXstsSteps) {
  const std::string user = "/user/authenticate";
  const std::string xsts = "/xsts/authorize";
  // The failing URL is read when the request fails: a refused service has its own address then.
  run({{"user, refused", [&] { refuse("xbox_user"); }, "Couldn't reach https://127\\.0\\.0\\.1:\\d+/user/authenticate: " + refused_text},
       {"user, dropped", [&] { drop_after_holding("xbox_user", user); }, "Couldn't reach " + at("xbox_user", user) + ": " + dropped_text},
       {"user, 503", reply(AccountRoute::user_authenticate, 503, "{}"), quoted("Xbox Live sign-in failed (503).")},
       {"user, not JSON", reply(AccountRoute::user_authenticate, 200, "<html>"), quoted("Unexpected response from Microsoft (missing Token).")},
       {"xsts, refused", [&] { refuse("xbox_xsts"); }, "Couldn't reach https://127\\.0\\.0\\.1:\\d+/xsts/authorize: " + refused_text},
       {"xsts, dropped", [&] { drop_after_holding("xbox_xsts", xsts); }, "Couldn't reach " + at("xbox_xsts", xsts) + ": " + dropped_text},
       {"xsts, 503", reply(AccountRoute::xsts_authorize, 503, "{}"), quoted("Xbox Live authorization failed (503).")},
       {"xsts, not JSON", reply(AccountRoute::xsts_authorize, 200, "<html>"), quoted("Unexpected response from Microsoft (missing Token).")}},
      [&] { return finish(); });
}

TEST_F(SignInNetworkFailures, GameServiceSteps) {
  const std::string login = "/authentication/login_with_xbox";
  const std::string profile = "/minecraft/profile";
  run({{"login, refused", [&] { refuse("minecraft_services"); },
        "Couldn't reach https://127\\.0\\.0\\.1:\\d+/authentication/login_with_xbox: " + refused_text},
       {"login, dropped", [&] { drop_after_holding("minecraft_services", login); },
        "Couldn't reach " + at("minecraft_services", login) + ": " + dropped_text},
       {"login, 503", reply(AccountRoute::login_with_xbox, 503, "{}"), quoted("Minecraft sign-in failed (503).")},
       {"login, not JSON", reply(AccountRoute::login_with_xbox, 200, "<html>"),
        quoted("Unexpected response from Microsoft (missing access_token).")},
       // The profile shares its service with the login, so only a dropped request reaches it unsent.
       {"profile, dropped", [&] { drop_after_holding("minecraft_services", profile); }, "Couldn't load your profile: " + dropped_text},
       {"profile, 503", reply(AccountRoute::profile, 503, "{}"), quoted(http_status_text(503, endpoint("minecraft_services") + profile))},
       {"profile, not JSON", reply(AccountRoute::profile, 200, "<html>"), "error decoding response body"}},
      [&] { return finish(); });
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
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)), services.valid_refresh_token);
  EXPECT_EQ(run_task(load_account(app))->name, "Notch");

  EXPECT_TRUE(ensure());
  EXPECT_EQ(services.count(AccountRoute::token), 1u);
  EXPECT_EQ(services.count(AccountRoute::profile), 1u);
}

TEST_F(SignInFlow, AReplyWithoutARefreshTokenKeepsTheStoredOne) {
  sign_in_earlier();
  services.issue_refresh_tokens = false;
  ASSERT_TRUE(ensure());
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)), "M.R3_BAY.stored");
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

// Another copy of the program on the same data folder. The lock between copies is a flock, which
// two open files of one process contend for as two processes do, so a second set of states stands
// in for that copy's launch. Its refresh holds no lock while it waits on a service that does not
// answer: Sign out here goes through at once, and what the refresh brings back later is never
// saved, whether it waited for the new refresh token or for the profile after saving that token.
TEST_F(SignInFlow, ASignOutNeverWaitsOnAnotherCopysRequestsAndIsNeverUndone) {
  for (const AccountRoute held : {AccountRoute::token, AccountRoute::profile}) {
    SCOPED_TRACE(static_cast<int>(held));
    sign_in_earlier();
    SharedStates other_copy;
    services.hold(held);
    const std::size_t before = services.count(held);
    auto launch = std::async(std::launch::async, [&] { return run_task(ensure_game_login(app, other_copy.auth)); });
    ASSERT_TRUE(wait_until([&] { return services.count(held) > before; }));
    auto logout = std::async(std::launch::async, [&] { return testing::invoke(host, "account_logout"); });
    const bool signed_out_while_held = logout.wait_for(20s) == std::future_status::ready;
    services.release(held);
    EXPECT_TRUE(signed_out_while_held);
    EXPECT_EQ(*logout.get(), Json(nullptr));
    auto login = launch.get();
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error(), "Sign in with Microsoft to play.");
    expect_signed_out();
  }
}

// A sign-in here, with another client ID, lands while another copy's launch refresh waits on its
// requests: what that refresh brings back never replaces the new sign-in's token or client ID, so
// the next refresh sends the token with the client it was issued to.
TEST_F(SignInFlow, ASignInDuringAnotherCopysRefreshIsNeverUndone) {
  for (const AccountRoute held : {AccountRoute::token, AccountRoute::profile}) {
    SCOPED_TRACE(static_cast<int>(held));
    sign_in_earlier("old-client");
    SharedStates other_copy;
    services.hold(held);
    const std::size_t before = services.count(held);
    auto launch = std::async(std::launch::async, [&] { return run_task(ensure_game_login(app, other_copy.auth)); });
    ASSERT_TRUE(wait_until([&] { return services.count(held) > before; }));
    // What a sign-in saves, in its order.
    ASSERT_TRUE(run_task(save_refresh_token(app, secret_service(), services.player_id, "M.R3_BAY.new-sign-in")));
    ASSERT_TRUE(run_task(save_account(app, Account{services.player_id, "Old", std::nullopt, "new-client"})));
    services.release(held);
    const auto login = launch.get();
    EXPECT_EQ(login ? "launched" : login.error(), "You signed in again while the game was starting. Press Play again.");
    EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)).value(), "M.R3_BAY.new-sign-in");
    EXPECT_EQ(run_task(load_account(app))->client_id, "new-client");
  }
}

// Holds the lock between copies as another copy of the program does while it reads or saves, or
// as one stopped while it held it, until the test ends it. A flock belongs to the open file, not
// to the process, so this descriptor's lock refuses the program's own open of the file just as
// another process's would. It is the test's own on purpose: a holder in a process of its own
// could be ended early from outside (and then the lock with it), or be left behind stopped.
class LockHeldByAnotherCopy {
 public:
  explicit LockHeldByAnotherCopy(const Path& lock_file)
      : fd_(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
        held_(fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {}
  ~LockHeldByAnotherCopy() { end(); }
  bool held() const { return held_; }
  // The copy ends, however: the system lets go of its lock.
  void end() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_;
};

// Another copy holds the lock as its sign-out would, and ends holding it.
TEST_F(SignInFlow, ALaunchWaitingBehindAnotherCopysSignOutFindsNoAccount) {
  sign_in_earlier();
  LockHeldByAnotherCopy other_copy(app.data_dir() / ".sign-in.lock");
  ASSERT_TRUE(other_copy.held());
  auto launch = std::async(std::launch::async, [&] { return ensure_failure(); });
  EXPECT_EQ(launch.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(run_task(delete_refresh_token(app, secret_service(), services.player_id)));
  std::filesystem::remove(account_file_path(app.data_dir()));
  other_copy.end();
  EXPECT_EQ(launch.get(), "Sign in with Microsoft to play.");
  EXPECT_EQ(services.count(AccountRoute::token), 0u);
}

// A copy stopped while it holds the lock between copies (it never lets go) holds up no other for
// long: a launch, a sign-out and a sign-in here each end after a short wait with a text that says
// why, and the sign-out deletes nothing, so it never answers done while the token stays.
TEST_F(SignInFlow, ACopyStoppedHoldingTheLockHoldsUpNoOtherCopyForLong) {
  sign_in_earlier();
  LockHeldByAnotherCopy other_copy(app.data_dir() / ".sign-in.lock");
  ASSERT_TRUE(other_copy.held());
  const auto ended_in_time = [](auto& answer) { return answer.wait_for(30s) == std::future_status::ready; };
  auto launch = std::async(std::launch::async, [&] { return ensure_failure(); });
  auto logout = std::async(std::launch::async, [&] { return testing::invoke(host, "account_logout"); });
  const bool launch_ended = ended_in_time(launch);
  const bool logout_ended = ended_in_time(logout);
  auto finishing = finish_in_background(start()["deviceCode"]);
  const bool finish_ended = ended_in_time(finishing);
  other_copy.end();
  ASSERT_TRUE(launch_ended && logout_ended && finish_ended);
  const std::string busy = "Another copy of Korvanta is busy with your sign-in. Try again in a moment.";
  EXPECT_EQ(launch.get(), busy);
  const auto signed_out = logout.get();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), busy);
  EXPECT_EQ(run_task(load_account(app))->uuid, services.player_id);
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)).value(), "M.R3_BAY.stored");
  const auto signed_in = finishing.get();
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error(), busy);
}

// A second copy of the program on the same data folder signs out while this one holds a fresh
// game sign-in: the next launch here finds no account and does not start the game as that player.
TEST_F(SignInFlow, ACachedSignInServesOnlyTheAccountStoredNow) {
  sign_in_earlier();
  ASSERT_TRUE(ensure());
  ASSERT_TRUE(run_task(states.auth.login.lock())->has_value());
  EXPECT_EQ(testing::run_self({.filter = "SignInCopy.DISABLED_SignsOut",
                               .set_env = {"KORVANTA_TEST_SHARED_HOME=" + app.data_dir().parent_path().string()}}),
            0);
  EXPECT_FALSE(std::filesystem::exists(account_file_path(app.data_dir())));
  const std::size_t requests = services.count(AccountRoute::token);
  EXPECT_EQ(ensure_failure(), "Sign in with Microsoft to play.");
  EXPECT_EQ(services.count(AccountRoute::token), requests);
  EXPECT_FALSE(run_task(states.auth.login.lock())->has_value());
}

// The other copy of ACachedSignInServesOnlyTheAccountStoredNow, run as its own process.
TEST(SignInCopy, DISABLED_SignsOut) {
  const char* home = std::getenv("KORVANTA_TEST_SHARED_HOME");
  ASSERT_NE(home, nullptr) << "run through SignInFlow.ACachedSignInServesOnlyTheAccountStoredNow";
  testing::RecordingApp app(testing::RecordingApp::SharedHome{home});
  Auth auth;
  const auto signed_out = run_task(account_logout(app, auth));
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(*signed_out, std::nullopt);
}

// A folder or a link at the lock's name is never used: launches refuse to refresh, so a sign-out
// may go on without the lock, and a link's target stays untouched.
TEST_F(SignInFlow, AnUnusableLockFileStopsLaunchesButNotASignOut) {
  const auto lock_file = app.data_dir() / ".sign-in.lock";
  const auto target = app.data_dir() / "elsewhere";
  const std::vector<std::pair<std::string, std::function<void()>>> plants = {
      {"folder", [&] { std::filesystem::create_directory(lock_file); }},
      {"link", [&] { std::filesystem::create_symlink(target, lock_file); }}};
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    sign_in_earlier();
    plant();
    EXPECT_TRUE(ensure_failure().starts_with("Can't open " + lock_file.string())) << ensure_failure();
    EXPECT_EQ(services.count(AccountRoute::token), 0u);
    EXPECT_EQ(*testing::invoke(host, "account_logout"), Json(nullptr));
    EXPECT_EQ(*testing::invoke(host, "account_get"), Json(nullptr));
    EXPECT_FALSE(testing::keyring_entry(secret_service(), services.player_id));
    EXPECT_FALSE(std::filesystem::exists(target));
    std::filesystem::remove(lock_file);
  }
}

// A lock file this user may read but not write (left by a run as another user) still serves: a
// lock needs only a read descriptor. Run as another user, since the superuser may write anything.
TEST(SignInLockFile, ALockFileThatCannotBeWrittenStillLocks) {
  if (::geteuid() != 0) GTEST_SKIP() << "makes the file as root and runs the copy as nobody";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setpriv";
  const testing::RecordingApp app;
  std::filesystem::create_directories(app.data_dir());
  const Path lock_file = app.data_dir() / ".sign-in.lock";
  { std::ofstream created(lock_file); }
  std::filesystem::permissions(lock_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  EXPECT_EQ(testing::run_self({.filter = "SignInLockFileCopy.DISABLED_TakesTheLock",
                               .set_env = {"KORVANTA_TEST_SHARED_HOME=" + app.data_dir().parent_path().string()},
                               .through = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}}),
            0);
  // With no lock file yet in a folder this user may not write, the failure says the folder refused.
  std::filesystem::remove(lock_file);
  EXPECT_EQ(testing::run_self({.filter = "SignInLockFileCopy.DISABLED_TakesTheLock",
                               .set_env = {"KORVANTA_TEST_SHARED_HOME=" + app.data_dir().parent_path().string(),
                                           "KORVANTA_TEST_LOCK_REFUSED=Permission denied"},
                               .through = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}}),
            0);
}

TEST(SignInLockFileCopy, DISABLED_TakesTheLock) {
  const char* home = std::getenv("KORVANTA_TEST_SHARED_HOME");
  ASSERT_NE(home, nullptr) << "run through SignInLockFile.ALockFileThatCannotBeWrittenStillLocks";
  testing::RecordingApp app(testing::RecordingApp::SharedHome{home});
  const auto taken = run_task(lock_sign_in(app));
  if (const char* refused = std::getenv("KORVANTA_TEST_LOCK_REFUSED")) {
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().ends_with(refused)) << taken.error();
  } else {
    EXPECT_TRUE(taken) << taken.error();
  }
}

// A sign-out while the sign-in still waits on the services wins over it: the sign-in stores
// nothing, whether it was polling or already walking the Xbox Live chain.
TEST_F(SignInFlow, ASignOutDuringASignInEndsItWithNothingStored) {
  for (const AccountRoute held : {AccountRoute::token, AccountRoute::profile}) {
    sign_in_earlier();
    const Json info = start();
    services.hold(held);
    const std::size_t before = services.count(held);
    auto finish = finish_in_background(info["deviceCode"]);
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
  // An account with no stored token: only the cache can answer.
  ASSERT_TRUE(run_task(save_account(app, Account{services.player_id, "n", std::nullopt, "c"})));
  const auto cache = [&](std::chrono::seconds left) {
    *run_task(states.auth.login.lock()) =
        GameLogin{services.player_id, "n", "cached-token", "c", std::chrono::steady_clock::now() + left};
  };
  cache(302s);
  EXPECT_EQ(ensure()->access_token, "cached-token");
  cache(300s);
  EXPECT_EQ(ensure_failure(), no_token_text());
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
  EXPECT_EQ(run_task(read_refresh_token(app, secret_service(), services.player_id)), services.valid_refresh_token);

  // No stored token at all.
  testing::keyring_clear(secret_service(), services.player_id);
  std::filesystem::remove(app.data_dir() / (".token-" + services.player_id));
  EXPECT_EQ(ensure_failure(), no_token_text());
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
