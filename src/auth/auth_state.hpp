#pragma once
// The cached game sign-in, the device-code sign-in under way and the credential store they use.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/token_store.hpp"
#include "common/async_mutex.hpp"

namespace korvanta {

struct GameLogin {
  std::string player_uuid;
  std::string player_name;
  std::string access_token;
  std::string client_id;
  std::chrono::steady_clock::time_point expires_at;
};

// Which device-code sign-in is the current one. Each start opens a new one and so ends the one
// before; a cancel or a sign-out ends the current one for good. A sign-in whose token says it
// ended stores nothing, whatever its poll or the credential store answers later.
class SignIns {
 public:
  // A start: ends whatever holds the turn (a sign-in, or the sign-outs) and answers the new one's
  // source.
  std::stop_source open();
  // A sign-out's turn: ends the current sign-in, or joins the sign-outs already holding the turn,
  // so one sign-out never ends another. The next start or cancel ends it.
  std::stop_source open_sign_out();
  // The current sign-in, for a poll that carries it on; an ended one while sign-outs hold the turn.
  std::stop_token current() const;
  void end_current();

 private:
  mutable std::mutex mutex_;
  std::stop_source current_;
  bool signing_out_ = false;
};

struct Auth {
  AsyncLocked<std::optional<GameLogin>> login;
  SignIns sign_ins;
  std::shared_ptr<const CredentialStore> credentials = secret_service();
  // Set once the keyring entries earlier sign-outs left have been asked to go, at the first
  // account_get of this run.
  std::atomic_flag left_by_sign_outs_checked;
};

}  // namespace korvanta
