#pragma once
// The running games: one run task per instance id.

#include <map>
#include <string>

#include "common/async_mutex.hpp"
#include "common/runtime.hpp"

namespace korvanta {

struct Games {
  AsyncLocked<std::map<std::string, TaskHandle>> running;
};

}  // namespace korvanta
