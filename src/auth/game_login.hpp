#pragma once
// The game sign-in every launch needs: the cached one while fresh, else a refresh.

#include "auth/auth_state.hpp"
#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

Task<Result<GameLogin>> ensure_game_login(App& app, Auth& auth);

}  // namespace korvanta
