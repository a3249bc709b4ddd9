/*
 * Fakes the account sign-in chain: install puts one handler per route on the fake server, and
 * every request goes through handle. handle records the request, waits while its route is held,
 * then lets serve check headers, body and form before answering. A request that passes its checks
 * gets the next queued canned reply if there is one, or else the route's normal reply. The token
 * route's normal reply keeps state across calls: device-code polling restarted by
 * device_code_reply, and refresh tokens that rotate with each success. All shared state sits
 * behind one mutex, with a condition variable waking held requests on release.
 */
#include "account_services.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace korvanta::fakes {

namespace {

using Json = nlohmann::ordered_json;
using Form = std::vector<std::pair<std::string, std::string>>;

// Decodes form-encoded text: '+' becomes a blank, and '%' with two following characters is read as
// a hex byte. For example, "a+b%2Fc" gives "a b/c".
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on '&', then on the first '='. A pair with no '=' gets an empty value, and pairs keep
// their sent order and duplicates. For example, "a=1&b" gives (a, 1), (b, "").
Form parse_form(std::string_view body) {
  Form form;
  while (!body.empty()) {
    const auto end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    const auto equals = pair.find('=');
    form.emplace_back(form_decode(pair.substr(0, equals)),
                      equals == std::string_view::npos ? "" : form_decode(pair.substr(equals + 1)));
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
  }
  return form;
}

std::vector<std::string> keys_of(const Form& form) {
  std::vector<std::string> keys;
  for (const auto& pair : form) keys.push_back(pair.first);
  return keys;
}

// Joins keys in order with commas, so the form checks in serve compare exact names, order and
// absence of extras in one string.
std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& key : keys) text += (text.empty() ? "" : ",") + key;
  return text;
}

// Gives the first pair with the key. A missing key gives an empty string, which callers cannot
// tell from an empty value.
std::string value_of(const Form& form, const std::string& key) {
  for (const auto& [k, v] : form)
    if (k == key) return v;
  return {};
}

const char* path_of(AccountRoute route) {
  switch (route) {
    case AccountRoute::device_code: return "/consumers/oauth2/v2.0/devicecode";
    case AccountRoute::token: return "/consumers/oauth2/v2.0/token";
    case AccountRoute::user_authenticate: return "/user/authenticate";
    case AccountRoute::xsts_authorize: return "/xsts/authorize";
    case AccountRoute::login_with_xbox: return "/authentication/login_with_xbox";
    case AccountRoute::profile: return "/minecraft/profile";
  }
  // Only reached for a value outside the enumerators.
  return "";
}

const char* service_of(AccountRoute route) {
  switch (route) {
    case AccountRoute::device_code:
    case AccountRoute::token: return "microsoft_login";
    case AccountRoute::user_authenticate: return "xbox_user";
    case AccountRoute::xsts_authorize: return "xbox_xsts";
    // login_with_xbox and profile share one service, and default also catches values outside the
    // enum.
    default: return "minecraft_services";
  }
}

// Only these two routes carry form bodies. The Xbox and login routes carry JSON, and profile is a
// GET checked only by its bearer header.
bool is_form_route(AccountRoute route) { return route == AccountRoute::device_code || route == AccountRoute::token; }

// The exact JSON text the host must send, compared byte for byte in serve, so member order and
// spacing matter. Later steps must carry tokens and the user hash taken from the earlier samples.
// Other routes get an empty string, which is never compared.
std::string expected_json_body(AccountRoute route, const std::string& microsoft_token) {
  switch (route) {
    case AccountRoute::user_authenticate:
      return R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)" + microsoft_token +
             R"(","SiteName":"user.auth.xboxlive.com"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})";
    case AccountRoute::xsts_authorize:
      return R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")" +
             Json::parse(account_sample("xbox-user-authenticate.json"))["Token"].get<std::string>() +
             R"("]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})";
    case AccountRoute::login_with_xbox: {
      const auto user = Json::parse(account_sample("xbox-user-authenticate.json"));
      const auto xsts = Json::parse(account_sample("xbox-xsts-authorize.json"));
      return R"({"identityToken":"XBL3.0 x=)" + user["DisplayClaims"]["xui"][0]["uhs"].get<std::string>() + ";" +
             xsts["Token"].get<std::string>() + R"("})";
    }
    default: return {};
  }
}

}  // namespace

// Reads the whole sample file as bytes from the fakes' data directory. If the file cannot be
// opened, the iterator range is empty and so is the result.
std::string account_sample(const std::string& file_name) {
  const auto path = std::filesystem::path(KORVANTA_FAKES_DATA_DIR) / file_name;
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void AccountServices::install(FakeServices& fakes) {
  for (auto which : {AccountRoute::device_code, AccountRoute::token, AccountRoute::user_authenticate,
                     AccountRoute::xsts_authorize, AccountRoute::login_with_xbox, AccountRoute::profile}) {
    // Profile is the only GET. Each handler captures this object and its route.
    fakes.on(which == AccountRoute::profile ? "GET" : "POST", service_of(which), path_of(which),
             [this, which](const LoggedRequest& request) { return handle(which, request); });
  }
}

// The request is recorded before the hold wait, so a test can see with count() that a held request
// has arrived while it still waits.
Reply AccountServices::handle(AccountRoute which, const LoggedRequest& request) {
  SeenRequest seen{request.body, request.headers, {}};
  if (is_form_route(which)) seen.form = parse_form(request.body);
  {
    // The lock covers only the recording: wait_while_held and serve take the same non-recursive
    // mutex themselves.
    std::lock_guard lock(mutex_);
    seen_[which].push_back(seen);
  }
  wait_while_held(which);
  const CannedReply reply = serve(which, seen);
  return Reply::text(reply.body, reply.status, "application/json");
}

// Keeps the fault text for faults() and answers 400 with it in a fake_fault member.
CannedReply AccountServices::refuse(const std::string& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
  return {400, Json{{"fake_fault", fault}}.dump()};
}

CannedReply AccountServices::serve(AccountRoute which, const SeenRequest& request) {
  // Exact match on the name, relying on lower-case header names. A missing header reads as empty.
  const auto header = [&](std::string_view name) {
    for (const auto& [key, value] : request.headers)
      if (key == name) return value;
    return std::string();
  };
  // Form routes need the form content type. JSON routes need JSON content type, JSON accept and
  // the exact expected body. Profile is checked only for the bearer token.
  if (is_form_route(which)) {
    if (header("content-type") != "application/x-www-form-urlencoded")
      return refuse(std::string(path_of(which)) + ": content type " + header("content-type"));
  } else if (which != AccountRoute::profile) {
    if (header("content-type") != "application/json" || header("accept") != "application/json")
      return refuse(std::string(path_of(which)) + ": content type " + header("content-type") + ", accept " + header("accept"));
    const std::string expected = expected_json_body(which, microsoft_access_token);
    if (request.body != expected) return refuse(std::string(path_of(which)) + ": body " + request.body);
  } else if (header("authorization") != "Bearer " + game_access_token) {
    return refuse(std::string("/minecraft/profile: authorization ") + header("authorization"));
  }
  // The device code form must hold exactly client_id then scope, with the fixed scope and a
  // non-empty client id.
  if (which == AccountRoute::device_code) {
    const auto keys = joined(keys_of(request.form));
    if (keys != "client_id,scope" || value_of(request.form, "scope") != "XboxLive.signin offline_access" ||
        value_of(request.form, "client_id").empty())
      return refuse("devicecode: form " + request.body);
  }
  // Two token shapes pass: a device-code grant with exactly its three keys in order, or a refresh
  // grant with four keys and the fixed scope. Anything else is refused.
  if (which == AccountRoute::token) {
    const auto keys = joined(keys_of(request.form));
    const auto grant = value_of(request.form, "grant_type");
    const bool device = grant == "urn:ietf:params:oauth:grant-type:device_code" && keys == "grant_type,client_id,device_code";
    const bool refresh = grant == "refresh_token" && keys == "grant_type,client_id,refresh_token,scope" &&
                         value_of(request.form, "scope") == "XboxLive.signin offline_access";
    if (!device && !refresh) return refuse("token: form " + request.body);
  }

  {
    // Queued replies are reached only after the checks pass, so a malformed request is still
    // refused. Each passing request takes one reply, oldest first.
    std::lock_guard lock(mutex_);
    auto& queued = queued_[which];
    if (!queued.empty()) {
      CannedReply reply = std::move(queued.front());
      queued.pop_front();
      return reply;
    }
  }

  // The normal replies, built from the samples and the public fields at the moment of the request.
  switch (which) {
    case AccountRoute::device_code: return device_code_reply();
    case AccountRoute::token: return token_reply(request);
    case AccountRoute::user_authenticate: return {200, account_sample("xbox-user-authenticate.json")};
    case AccountRoute::xsts_authorize: return {200, account_sample("xbox-xsts-authorize.json")};
    case AccountRoute::login_with_xbox:
      return {200, Json{{"username", "3a1c9b0e-2f4d-4c8e-9d2a-6f0b5e7a1c3d"},
                        {"roles", Json::array()},
                        {"access_token", game_access_token},
                        {"token_type", "Bearer"},
                        {"expires_in", game_token_lifetime}}
                       .dump()};
    case AccountRoute::profile: {
      Json skins = Json::array();
      skins.push_back({{"id", "6a6e65e5-76dd-4c3c-a625-162924514568"},
                       {"state", "ACTIVE"},
                       {"url", skin_url},
                       {"variant", "CLASSIC"},
                       {"alias", "STEVE"}});
      return {200, Json{{"id", player_id}, {"name", player_name}, {"skins", skins}, {"capes", Json::array()}}.dump()};
    }
  }
  // Only reached for a value outside the enumerators.
  return refuse("no such route");
}

CannedReply AccountServices::device_code_reply() {
  std::lock_guard lock(mutex_);
  // Every device code reply restarts the count of polls that must be answered pending.
  pending_polls_ = polls_before_approval;
  Json reply = Json::parse(account_sample("microsoft-devicecode.json"));
  // Without a poll_interval, the sample's own interval is sent.
  if (poll_interval) reply["interval"] = *poll_interval;
  return {200, reply.dump()};
}

CannedReply AccountServices::token_reply(const SeenRequest& request) {
  std::lock_guard lock(mutex_);
  // Only non-refresh grants are held pending. With polls_before_approval at 2, the first two polls
  // after a device code get authorization_pending and the third succeeds.
  if (value_of(request.form, "grant_type") != "refresh_token" && pending_polls_ > 0) {
    --pending_polls_;
    return {400, account_sample("microsoft-token-authorization_pending.json")};
  }
  // A refresh grant must present the token issued last, so an older one gets invalid_grant.
  if (value_of(request.form, "grant_type") == "refresh_token" &&
      value_of(request.form, "refresh_token") != valid_refresh_token)
    return {400, account_sample("microsoft-token-invalid_grant.json")};
  Json reply = Json::parse(account_sample("microsoft-token-success.json"));
  reply["access_token"] = microsoft_access_token;
  // Each success rotates the valid token: the first gives "...-1", the next "...-2", and the one
  // before stops working. With issuing off, the member is removed and valid_refresh_token stays as
  // it was.
  if (issue_refresh_tokens) {
    valid_refresh_token = "M.R3_BAY.refresh-" + std::to_string(++refresh_serial_);
    reply["refresh_token"] = valid_refresh_token;
  } else {
    reply.erase("refresh_token");
  }
  return {200, reply.dump()};
}

void AccountServices::queue(AccountRoute route, CannedReply reply) {
  std::lock_guard lock(mutex_);
  queued_[route].push_back(std::move(reply));
}

void AccountServices::hold(AccountRoute route) {
  std::lock_guard lock(mutex_);
  held_[route] = true;
}

void AccountServices::release(AccountRoute route) {
  {
    std::lock_guard lock(mutex_);
    // The flag is cleared under the lock and waiters are notified after it is released. All
    // waiters wake and each rechecks its own route.
    held_[route] = false;
  }
  released_.notify_all();
}

void AccountServices::wait_while_held(AccountRoute which) {
  std::unique_lock lock(mutex_);
  // The predicate is tested first, so an unheld route returns at once. After 30 seconds the
  // request goes on even if the route is still held. operator[] stores false for a route never
  // held.
  released_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_[which]; });
}

std::vector<SeenRequest> AccountServices::requests(AccountRoute route) const {
  std::lock_guard lock(mutex_);
  const auto it = seen_.find(route);
  // Returns a copy, so the caller can read it while handlers keep recording.
  return it == seen_.end() ? std::vector<SeenRequest>{} : it->second;
}

std::size_t AccountServices::count(AccountRoute route) const { return requests(route).size(); }

std::vector<std::string> AccountServices::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

}  // namespace korvanta::fakes
