#pragma once
// The cached game sign-in and what ends a pending device-code sign-in: a cancel or a sign-out.

#include <atomic>
#include <chrono>
#include <cstdint>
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
  // Counts sign-outs, each counted while holding `login`: a sign-in that sees it change while it
  // runs was signed out of and stores nothing.
  std::atomic<std::uint64_t> sign_outs{0};
};

}  // namespace korvanta
