#pragma once
// Reading one message of the page's bridge: a command call or one of the shell's own operations.
// Kept apart from the web view so the rules hold without a window.

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "common/command.hpp"

namespace korvanta::shell {

// {"invoke": name, "args": {...}} or {"invoke": name, "bytes": [...]}.
struct CommandCall {
  std::string name;
  Payload payload;
};

// {"op": "window:minimize"}; a listen names its event: {"op": "event:listen", "event": "game-status"}.
struct ShellOperation {
  std::string name;
  std::string event;  // empty when the message names none
};

using BridgeRequest = std::variant<CommandCall, ShellOperation>;

// The request a message carries, or "Malformed message." for anything else.
std::expected<BridgeRequest, std::string> read_bridge_request(std::string_view message);

}  // namespace korvanta::shell
