#pragma once
// The cached game sign-in, the device-code sign-in under way and the credential store they use.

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
  // Ends the one before and answers the new one's source. A sign-out opens one too, so that the
  // next start or cancel ends what it waits on.
  std::stop_source open();
  // The current sign-in, for a poll that carries it on.
  std::stop_token current() const;
  void end_current();

 private:
  mutable std::mutex mutex_;
  std::stop_source current_;
};

struct Auth {
  AsyncLocked<std::optional<GameLogin>> login;
  SignIns sign_ins;
  std::shared_ptr<const CredentialStore> credentials = secret_service();
};

}  // namespace korvanta
