#pragma once
// The table of hosted servers. The entry grows with the server subsystem.

#include <map>
#include <string>

#include "common/async_mutex.hpp"

namespace korvanta {

struct ServerEntry {};

struct Servers {
  AsyncLocked<std::map<std::string, ServerEntry>> servers;
};

}  // namespace korvanta
