#pragma once

#include "auth/auth_state.hpp"
#include "game/games_state.hpp"
#include "servers/servers_state.hpp"

namespace korvanta {

// The three process-wide states, created empty in this order and never replaced.
struct SharedStates {
  Servers servers;
  Auth auth;
  Games games;
};

}  // namespace korvanta
