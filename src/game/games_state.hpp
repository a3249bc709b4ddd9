#pragma once
// The running games: one run task per instance id.

#include <map>
#include <memory>
#include <string>

#include "common/async_mutex.hpp"
#include "common/run_app.hpp"
#include "common/runtime.hpp"

namespace korvanta {

struct GameRun {
  TaskHandle task;
  // What the run task sends through; game_kill closes it before sending the last status.
  std::shared_ptr<RunApp> app;
};

struct Games {
  AsyncLocked<std::map<std::string, GameRun>> running;
};

}  // namespace korvanta
