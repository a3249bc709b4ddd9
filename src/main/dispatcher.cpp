/*
 * Builds the single table of commands and routes each call from the page to it: a synchronous body
 * answers on the calling thread, while a task body is spawned on the runtime and answers when it
 * finishes.
 */
#include "main/dispatcher.hpp"

#include "auth/account_commands.hpp"
#include "curseforge/curseforge_commands.hpp"
#include "game/game_commands.hpp"
#include "main/general_commands.hpp"
#include "servers/server_commands.hpp"

namespace korvanta {

namespace {

Task<void> run_task_command(App& app, TaskBody body, Args args, Responder respond) {
  // failure_if_thrown turns an exception from the body into a failed result, so the responder runs
  // even then.
  respond(co_await failure_if_thrown(body(app, std::move(args))));
}

}  // namespace

void spawn_task_command(App& app, TaskBody body, Args args, Responder respond) {
  // The task's handle is not kept: a command always runs to its answer.
  spawn(run_task_command(app, std::move(body), std::move(args), std::move(respond)));
}

CommandTable command_table(SharedStates& states) {
  CommandTable commands;
  add_general_commands(commands, states.auth);
  add_account_commands(commands, states.auth);
  add_game_commands(commands, states.games, states.auth);
  add_curseforge_commands(commands);
  add_server_commands(commands, states.servers);
  return commands;
}

bool invoke_handler(const CommandTable& table, App& app, std::string_view name, Payload args, Responder respond) {
  const auto it = table.find(name);
  if (it == table.end()) return false;

  // The task body gets call_args moved into its coroutine so they outlive this call; the
  // synchronous body only borrows them.
  Args call_args(std::string(name), std::move(args));
  if (const auto* sync = std::get_if<SyncBody>(&it->second.body)) {
    respond((*sync)(app, call_args));
    return true;
  }
  spawn_task_command(app, std::get<TaskBody>(it->second.body), std::move(call_args), std::move(respond));
  return true;
}

}  // namespace korvanta
