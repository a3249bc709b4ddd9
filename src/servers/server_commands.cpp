#include "servers/server_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "common/log_events.hpp"
#include "common/paths.hpp"
#include "servers/run_job.hpp"
#include "servers/server_status.hpp"
#include "common/text_files.hpp"
#include "servers/tunnel/tunnel_commands.hpp"
#include "servers/upnp.hpp"
#include "common/whitespace.hpp"

namespace korvanta {

namespace {

constexpr std::string_view kNotRunningText = "The server isn't running.";

// How a run ends on the page: its last console line, if any, and its last status.
struct RunEnding {
  std::optional<std::string> line;
  std::string_view status;
  std::optional<std::string> message;
};

std::optional<ServerEntry> take_entry(ServerTable& table, const std::string& id) {
  const auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  std::optional<ServerEntry> entry = std::move(it->second);
  table.erase(it);
  return entry;
}

// Ends what hung on a taken entry, after the table was let go: the tunnel at once, the router's
// mapping within the removal's limit.
Task<void> release_entry(std::optional<ServerEntry> entry) {
  if (!entry) co_return;
  if (entry->tunnel_task) entry->tunnel_task->abort();
  if (entry->upnp_port) co_await upnp_remove_mapping(*entry->upnp_port);
  // Dropping the entry releases the run task without aborting it and closes the console input.
}

// Releases what hung on the run's entry, then sends the run's ending, but only while `run` is
// still the newest run of its server: a run that began meanwhile (the user started the server
// again while the router was still removing the old mapping) has the page's attention, and no
// status of an older run may follow its own. Checked and sent in one hold of the table, so a
// newer run cannot begin in between.
Task<void> finish_run(App& app, Servers& servers, std::string id, std::uint64_t run, std::optional<ServerEntry> entry,
                      RunEnding ending) {
  auto release = release_entry(std::move(entry));
  co_await std::move(release);
  auto table = co_await servers.servers.lock();
  const auto newest = table->newest_run.find(id);
  if ((newest == table->newest_run.end() ? 0 : newest->second) != run) co_return;
  if (ending.line) emit_server_log(app, id, *ending.line);
  emit_server_status(app, id, ending.status, ending.message);
}

// A kill or a cancelled start, in the caller's hold of the table: takes the entry and ends its run
// task, whose own sends are cut off first. Answers the entry and the run it ended (with no entry,
// the server's newest run, which has ended already).
std::pair<std::optional<ServerEntry>, std::uint64_t> end_run_from_outside(ServerTable& table, const std::string& id) {
  auto entry = take_entry(table, id);
  if (entry) {
    if (entry->run_app) entry->run_app->close();
    if (auto task = std::exchange(entry->run_task, std::nullopt)) task->abort();
    const std::uint64_t run = entry->run;
    return {std::move(entry), run};
  }
  const auto newest = table.newest_run.find(id);
  return {std::nullopt, newest == table.newest_run.end() ? 0 : newest->second};
}

// `app` is the run's own handle, held for the whole task: the run's senders reach the window through it.
Task<void> server_run_task(std::shared_ptr<RunApp> app, Servers& servers, StartConfig config, std::uint64_t run) {
  const std::string id = config.id;
  // A run whose work throws still ends with "error" and frees its entry instead of hanging.
  auto outcome = co_await failure_if_thrown(run_server(*app, servers, std::move(config)));
  RunEnding ending{std::nullopt, "stopped", std::nullopt};
  if (!outcome) ending = {"[Korvanta] " + outcome.error(), "error", outcome.error()};
  auto table = co_await servers.servers.lock();
  // Ended from outside meanwhile: whoever did took the entry and speaks for this run.
  if (!table->entry_of_run(id, run)) co_return;
  auto entry = take_entry(*table, id);
  table.release();
  auto finish = finish_run(*app, servers, id, run, std::move(entry), std::move(ending));
  co_await std::move(finish);
}

}  // namespace

std::string console_command_text(std::string_view command) {
  command = trim_whitespace(command);
  while (command.starts_with('/')) command.remove_prefix(1);
  return std::string(command);
}

Task<CommandResult> server_start(App& app, Servers& servers, StartConfig config) {
  if (auto valid = validate_server_id(config.id); !valid) co_return std::unexpected(valid.error());
  if (!is_proxy_type(config.server_type) && !config.eula_accepted)
    co_return std::unexpected(std::string("Accept the Minecraft EULA in the server settings first."));
  auto table = co_await servers.servers.lock();
  if (table->contains(config.id)) co_return std::unexpected(std::string("This server is already running."));
  // The handle is recorded in the same hold as the insertion, so a stop or kill always finds it.
  auto& entry = table->begin_run(config.id);
  entry.run_app = std::make_shared<RunApp>(app);
  entry.run_task = spawn(server_run_task(entry.run_app, servers, std::move(config), entry.run));
  co_return Json(nullptr);
}

Task<CommandResult> server_stop(App& app, Servers& servers, std::string id, std::string server_type) {
  auto table = co_await servers.servers.lock();
  const auto it = table->find(id);
  if (it == table->end()) co_return Json(nullptr);
  ServerEntry& entry = it->second;
  entry.stop_requested = true;
  if (auto console = entry.console) {
    emit_server_status(app, id, "stopping");
    // Written after letting go of the table: a stuck console holds up no other server.
    table.release();
    std::string line = is_proxy_type(server_type) ? "end\n" : "stop\n";
    auto sent = co_await console->send(std::move(line));
    // A server that exited before taking the line has stopped, which is all a stop asks for.
    if (!sent) co_return std::unexpected(sent.error());
    co_return Json(nullptr);
  }
  // Preparing, installing or waiting to restart: nothing listens yet, so the start is cancelled.
  auto [cancelled, run] = end_run_from_outside(*table, id);
  table.release();
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  auto finish = finish_run(app, servers, id, run, std::move(cancelled), {"[Korvanta] Cancelled.", "stopped", std::nullopt});
  co_await std::move(finish);
  co_return Json(nullptr);
}

Task<CommandResult> server_kill(App& app, Servers& servers, std::string id) {
  auto table = co_await servers.servers.lock();
  // The process belongs to the task and dies with it. Reported also when there was no entry.
  auto [killed, run] = end_run_from_outside(*table, id);
  table.release();
  auto finish = finish_run(app, servers, id, run, std::move(killed), {"[Korvanta] Server killed.", "stopped", std::nullopt});
  co_await std::move(finish);
  co_return Json(nullptr);
}

Task<CommandResult> server_command(Servers& servers, std::string id, std::string command) {
  std::shared_ptr<ServerConsole> console;
  {
    auto table = co_await servers.servers.lock();
    if (const auto it = table->find(id); it != table->end()) console = it->second.console;
  }
  if (!console) co_return std::unexpected(std::string(kNotRunningText));
  // The console keeps concurrent commands' lines apart; the table is not held while writing.
  std::string line = console_command_text(command) + "\n";
  auto sent = co_await console->send(std::move(line));
  if (!sent) co_return std::unexpected(sent.error());
  // It exited after the look-up: the same answer as a moment later.
  if (*sent == Delivery::server_gone) co_return std::unexpected(std::string(kNotRunningText));
  co_return Json(nullptr);
}

Task<CommandResult> server_read_file(App& app, std::string id, std::string name) {
  if (std::find(std::begin(kReadableServerFiles), std::end(kReadableServerFiles), name) ==
      std::end(kReadableServerFiles))
    co_return std::unexpected(std::string("That file can't be read."));
  auto dir = server_dir(app, id);
  if (!dir) co_return std::unexpected(dir.error());
  auto text = co_await read_text_file(*dir / name);
  if (!text) co_return std::unexpected(text.error());
  if (!*text) co_return Json(nullptr);
  co_return Json(std::move(**text));
}

void add_server_commands(CommandTable& table, Servers& servers) {
  table["server_start"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto config = args.record<StartConfig>("config");
    if (!config) co_return std::unexpected(config.error());
    co_return co_await server_start(app, servers, std::move(*config));
  })};
  table["server_stop"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    auto server_type = args.text("serverType");
    if (!server_type) co_return std::unexpected(server_type.error());
    co_return co_await server_stop(app, servers, std::move(*id), std::move(*server_type));
  })};
  table["server_kill"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    co_return co_await server_kill(app, servers, std::move(*id));
  })};
  table["server_command"] = {bind_to(servers, [](App&, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    auto command = args.text("command");
    if (!command) co_return std::unexpected(command.error());
    co_return co_await server_command(servers, std::move(*id), std::move(*command));
  })};
  table["server_read_file"] = {TaskBody([](App& app, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    auto name = args.text("name");
    if (!name) co_return std::unexpected(name.error());
    co_return co_await server_read_file(app, std::move(*id), std::move(*name));
  })};
  add_upnp_commands(table, servers);
  add_tunnel_commands(table, servers);
}

}  // namespace korvanta
