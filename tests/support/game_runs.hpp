#pragma once
// Setting up and winding down launch tests: a cached game login, and waiting until every run and
// its output readers are done before the app and the states go away.

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "auth/account.hpp"
#include "main/shared_states.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta::testing {

// Signs in as Steve with a game login valid for an hour, so launches skip the account services.
// The account file is written too: a cached login serves only the account that is stored.
inline Task<void> cache_game_login(const App& app, Auth& auth, std::string access_token) {
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  // Named, not a temporary of the co_await expression (see run_blocking).
  Account steve{uuid, "Steve", std::nullopt, "client-id"};
  if (!co_await save_account(app, std::move(steve))) throw std::runtime_error("couldn't save the test account");
  auto login = co_await auth.login.lock();
  *login = GameLogin{uuid, "Steve", std::move(access_token), "client-id",
                     std::chrono::steady_clock::now() + std::chrono::hours(1)};
}

inline Task<bool> no_runs_left(Games& games) {
  auto running = co_await games.running.lock();
  co_return running->empty();
}

// Run tasks remove their entry after their last status, and output readers may still send lines:
// waits (bounded) for both.
inline void wait_for_runs_to_settle(Games& games, const RecordingApp& app) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 300 && !run_task(no_runs_left(games)); ++i) std::this_thread::sleep_for(100ms);
  for (std::size_t seen = app.events().size(), i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = app.events().size();
    if (now == seen) break;
    seen = now;
  }
}

}  // namespace korvanta::testing
