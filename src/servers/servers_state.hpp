#pragma once
// The table of hosted servers the host is working on. Nothing of it is stored on disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/async_mutex.hpp"
#include "common/run_app.hpp"
#include "common/runtime.hpp"
#include "servers/server_console.hpp"

namespace korvanta {

struct ServerEntry {
  // The running process's console input; present exactly while it runs. Shared, so that commands
  // write to it after letting go of the table. (Not named `stdin`: that is a macro of the C library.)
  std::shared_ptr<ServerConsole> console;
  std::optional<TaskHandle> run_task;
  // What the run task sends through; whoever ends the run from outside closes it first.
  std::shared_ptr<RunApp> run_app;
  std::optional<TaskHandle> tunnel_task;
  std::optional<std::uint16_t> upnp_port;
  bool stop_requested = false;
};

struct Servers {
  AsyncLocked<std::unordered_map<std::string, ServerEntry>> servers;
};

}  // namespace korvanta
