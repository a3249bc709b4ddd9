#pragma once
// Drives a command through the dispatcher as the page does, and waits (bounded) for its answer.

#include <string_view>

#include "main/dispatcher.hpp"

namespace korvanta::testing {

// The command's answer, or "Command <name> not found" when the dispatcher does not handle it.
CommandResult invoke(CommandHost& host, std::string_view name, Payload args = Json::object());

}  // namespace korvanta::testing
