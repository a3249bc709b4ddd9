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
  // Which run of its server this is (see ServerTable::newest_run).
  std::uint64_t run = 0;
};

// The entries, and the newest run of every id that has begun one. The run numbers outlive the
// entries: a run that ends while its mapping is still being removed can tell, once done, whether
// a newer run of its server has begun meanwhile, and then it sends nothing more.
struct ServerTable : std::unordered_map<std::string, ServerEntry> {
  std::unordered_map<std::string, std::uint64_t> newest_run;
  std::uint64_t runs_begun = 0;

  // A new entry for `id`, numbered as its newest run.
  ServerEntry& begin_run(const std::string& id) {
    ServerEntry& entry = (*this)[id];
    entry.run = newest_run[id] = ++runs_begun;
    return entry;
  }
  // The run of the entry of `id`, if it has one.
  std::optional<std::uint64_t> run_of(const std::string& id) const {
    const auto it = find(id);
    if (it == end()) return std::nullopt;
    return it->second.run;
  }
  // The entry of `id` while it is still `run`'s: work that looked a server up and comes back late
  // must not touch a newer run of the same server.
  ServerEntry* entry_of_run(const std::string& id, std::uint64_t run) {
    const auto it = find(id);
    return it != end() && it->second.run == run ? &it->second : nullptr;
  }
};

struct Servers {
  AsyncLocked<ServerTable> servers;
};

}  // namespace korvanta
