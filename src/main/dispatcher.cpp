#include "main/dispatcher.hpp"

#include "auth/account_commands.hpp"
#include "curseforge/curseforge_commands.hpp"
#include "game/game_commands.hpp"
#include "main/general_commands.hpp"
#include "servers/server_commands.hpp"

namespace korvanta {

namespace {

Task<void> run_task_command(CommandHost& host, TaskBody body, Args args, Responder respond) {
  respond(co_await failure_if_thrown(body(host, std::move(args))));
}

}  // namespace

void spawn_task_command(CommandHost& host, TaskBody body, Args args, Responder respond) {
  // The task's handle is not kept: a command always runs to its answer.
  spawn(run_task_command(host, std::move(body), std::move(args), std::move(respond)));
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable commands;
    add_general_commands(commands);
    add_account_commands(commands);
    add_game_commands(commands);
    add_curseforge_commands(commands);
    add_server_commands(commands);
    return commands;
  }();
  return table;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool invoke_handler(CommandHost& host, std::string_view name, Payload args, Responder respond) {
  const auto& table = command_table();
  const auto it = table.find(name);
  if (it == table.end()) return false;

  Args call_args(std::string(name), std::move(args));
  if (const auto* sync = std::get_if<SyncBody>(&it->second.body)) {
    respond((*sync)(host, call_args));
    return true;
  }
  spawn_task_command(host, std::get<TaskBody>(it->second.body), std::move(call_args), std::move(respond));
  return true;
}

}  // namespace korvanta
