#pragma once
// The table of hosted servers the host is working on. Nothing of it is stored on disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/async_mutex.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"

namespace korvanta {

struct ServerEntry {
  // The writing end of the running process's standard input; present exactly while it runs.
  // (Not named `stdin`: that is a macro of the C library.)
  std::unique_ptr<InputPipe> console_input;
  std::optional<TaskHandle> run_task;
  std::optional<TaskHandle> tunnel_task;
  std::optional<std::uint16_t> upnp_port;
  bool stop_requested = false;
};

struct Servers {
  AsyncLocked<std::unordered_map<std::string, ServerEntry>> servers;
};

}  // namespace korvanta
