#pragma once

#include <string_view>

#include "main/command.hpp"

namespace korvanta {

// Routes one call from the page. Returns false when the name is none of the commands; the shell
// then answers "Command <name> not found". `respond` is called exactly once, from any thread.
bool invoke_handler(CommandHost& host, std::string_view name, Payload args, Responder respond);

// Runs a task command on the runtime and answers once, also when its body throws.
void spawn_task_command(CommandHost& host, TaskBody body, Args args, Responder respond);

// The text the shell answers for a name no command handles.
std::string command_not_found_text(std::string_view name);

const CommandTable& command_table();

}  // namespace korvanta
