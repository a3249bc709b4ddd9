#pragma once
// Fakes of the Microsoft identity platform, Xbox Live (user authentication, XSTS) and the game
// services (login with Xbox, profile), in their documented request and reply shapes. Each route
// checks what the host sends and answers a request it would not accept with status 400 and a
// `fake_fault` text, which is also kept in faults() for the test to assert on.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_services.hpp"

namespace korvanta::fakes {

enum class AccountRoute { device_code, token, user_authenticate, xsts_authorize, login_with_xbox, profile };

struct CannedReply {
  int status = 200;
  std::string body;
};

struct SeenRequest {
  std::string body;
  Headers headers;  // names in lower case
  // The form pairs in the order sent, for the identity platform's routes.
  std::vector<std::pair<std::string, std::string>> form;
};

// The body of a sample reply kept next to the fakes.
std::string account_sample(const std::string& file_name);

class AccountServices {
 public:
  // Registers every route on the fake server under the paths the real services use. The routes
  // point at this object: reset() the fakes before it goes.
  void install(FakeServices& fakes);

  // The next reply of `route`, in place of its normal behaviour; replies queue up in order.
  void queue(AccountRoute route, CannedReply reply);
  // Requests of `route` wait (bounded) until release() while held.
  void hold(AccountRoute route);
  void release(AccountRoute route);

  std::vector<SeenRequest> requests(AccountRoute route) const;
  std::size_t count(AccountRoute route) const;
  std::vector<std::string> faults() const;

  // The player and the tokens the services hand out.
  std::string player_id = "069a79f444e94726a5befca90e38aaf5";
  std::string player_name = "Notch";
  std::string skin_url = "http://textures.minecraft.net/texture/292009a4925b58f02c77dadc3ecef07ea4c7472f64e0fdc32ce5522489362680";
  std::uint64_t game_token_lifetime = 86400;
  std::string game_access_token = "game-access-token";
  // The Microsoft access token of the sample token reply, which the Xbox request must carry.
  std::string microsoft_access_token = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiIsIng1dCI6Ik5HVEZ2ZEstZnl0aEV1Q...";
  // The refresh token a refresh grant must present; each success issues a new one unless
  // issue_refresh_tokens is off.
  std::string valid_refresh_token;
  bool issue_refresh_tokens = true;
  // Each device code is approved only after this many polls answered "authorization_pending".
  int polls_before_approval = 0;
  // The seconds between polls that the device code reply asks for; none keeps the sample's.
  std::optional<std::uint64_t> poll_interval;

 private:
  // The reply of the route's normal behaviour, or the fault that made it refuse.
  Reply handle(AccountRoute which, const LoggedRequest& request);
  CannedReply serve(AccountRoute which, const SeenRequest& request);
  CannedReply refuse(const std::string& fault);
  CannedReply device_code_reply();
  CannedReply token_reply(const SeenRequest& request);
  void wait_while_held(AccountRoute which);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<AccountRoute, std::deque<CannedReply>> queued_;
  std::map<AccountRoute, std::vector<SeenRequest>> seen_;
  std::map<AccountRoute, bool> held_;
  std::vector<std::string> faults_;
  int refresh_serial_ = 0;
  int pending_polls_ = 0;
};

}  // namespace korvanta::fakes
