#pragma once
// The cached game sign-in and the flag that cancels a pending device-code sign-in.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "common/async_mutex.hpp"

namespace korvanta {

struct GameLogin {
  std::string player_uuid;
  std::string player_name;
  std::string access_token;
  std::string client_id;
  std::chrono::steady_clock::time_point expires_at;
};

struct Auth {
  AsyncLocked<std::optional<GameLogin>> login;
  std::atomic<bool> login_cancelled{false};
};

}  // namespace korvanta
