#pragma once

#include <string_view>

#include "common/command.hpp"
#include "main/shared_states.hpp"

namespace korvanta {

// Every command of the program, each bound to the state it uses.
CommandTable command_table(SharedStates& states);

// Routes one call from the page. Returns false when the name is none of the commands; the shell
// then answers "Command <name> not found". `respond` is called exactly once, from any thread.
bool invoke_handler(const CommandTable& table, App& app, std::string_view name, Payload args, Responder respond);

// Runs a task command on the runtime and answers once, also when its body throws.
void spawn_task_command(App& app, TaskBody body, Args args, Responder respond);

}  // namespace korvanta
