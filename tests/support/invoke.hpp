#pragma once
// Drives a command through the dispatcher as the page does, and waits (bounded) for its answer.

#include <string_view>

#include "main/dispatcher.hpp"

namespace korvanta::testing {

// What the window holds in a test: the application handle and the program's commands, bound to
// `states`.
struct CommandHost {
  CommandHost(App& app, SharedStates& states) : app(app), commands(command_table(states)) {}
  App& app;
  CommandTable commands;
};

// The command's answer, or "Command <name> not found" when the dispatcher does not handle it.
CommandResult invoke(CommandHost& host, std::string_view name, Payload args = Json::object());

}  // namespace korvanta::testing
