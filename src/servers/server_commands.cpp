#include "servers/server_commands.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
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

// Takes the run task out of the entry and ends it. Its statuses are cut off first, so none of them
// can follow the one the caller sends next.
void end_run(ServerEntry& entry) {
  if (entry.run_app) entry.run_app->close();
  if (auto task = std::exchange(entry.run_task, std::nullopt)) task->abort();
}

// `run` is held for the whole task: the run's senders reach the window through it.
Task<void> server_run_task(std::shared_ptr<RunApp> run, Servers& servers, StartConfig config) {
  App& app = *run;
  const std::string id = config.id;
  // A run whose work throws still ends with "error" and frees its entry instead of hanging.
  auto outcome = co_await failure_if_thrown(run_server(app, servers, std::move(config)));
  co_await release_server(app, servers, id);
  if (outcome) {
    emit_server_status(app, id, "stopped");
  } else {
    emit_server_log(app, id, "[Korvanta] " + outcome.error());
    emit_server_status(app, id, "error", outcome.error());
  }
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
  auto& entry = (*table)[config.id];
  entry.run_app = std::make_shared<RunApp>(app);
  entry.run_task = spawn(server_run_task(entry.run_app, servers, std::move(config)));
  co_return Json(nullptr);
}

Task<void> release_server(App&, Servers& servers, std::string id) {
  std::optional<ServerEntry> entry;
  {
    auto table = co_await servers.servers.lock();
    auto it = table->find(id);
    if (it == table->end()) co_return;
    entry = std::move(it->second);
    table->erase(it);
  }
  if (entry->tunnel_task) entry->tunnel_task->abort();
  if (entry->upnp_port) co_await upnp_remove_mapping(*entry->upnp_port);
  // Dropping the entry releases the run task without aborting it and closes the console input.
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
    co_return null_result(sent);
  }
  // Preparing, installing or waiting to restart: nothing listens yet, so the start is cancelled.
  end_run(entry);
  table.release();
  co_await release_server(app, servers, id);
  emit_server_log(app, id, "[Korvanta] Cancelled.");
  emit_server_status(app, id, "stopped");
  co_return Json(nullptr);
}

Task<CommandResult> server_kill(App& app, Servers& servers, std::string id) {
  {
    auto table = co_await servers.servers.lock();
    // The process belongs to the task and dies with it.
    if (auto it = table->find(id); it != table->end()) end_run(it->second);
  }
  co_await release_server(app, servers, id);
  emit_server_log(app, id, "[Korvanta] Server killed.");
  emit_server_status(app, id, "stopped");
  co_return Json(nullptr);
}

Task<CommandResult> server_command(Servers& servers, std::string id, std::string command) {
  std::shared_ptr<ServerConsole> console;
  {
    auto table = co_await servers.servers.lock();
    if (const auto it = table->find(id); it != table->end()) console = it->second.console;
  }
  if (!console) co_return std::unexpected(std::string("The server isn't running."));
  // The console keeps concurrent commands' lines apart; the table is not held while writing.
  std::string line = console_command_text(command) + "\n";
  auto sent = co_await console->send(std::move(line));
  co_return null_result(sent);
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
