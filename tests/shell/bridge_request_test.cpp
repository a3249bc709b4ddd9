#include "shell/bridge_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvanta::shell {
namespace {

// What a message reads as, in a few words: "call name {args}", "call name bytes:...", "op name",
// or the failure text.
std::string reading(const std::string& message) {
  const auto request = read_bridge_request(message);
  if (!request) return request.error();
  if (const auto* operation = std::get_if<ShellOperation>(&*request)) return "op " + operation->name;
  const auto& call = std::get<CommandCall>(*request);
  if (const auto* raw = std::get_if<BytesPayload>(&call.payload)) return "call " + call.name + " bytes:" + raw->bytes;
  return "call " + call.name + " " + to_compact_json(std::get<Json>(call.payload));
}

TEST(BridgeRequest, ReadsCallsAndOperationsAndRefusesTheRest) {
  const std::string deep_args = std::string(100'000, '[') + std::string(100'000, ']');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"invoke":"game_kill","args":{"id":"a"}})", R"(call game_kill {"id":"a"})"},
      {R"({"invoke":"account_get"})", "call account_get {}"},
      {R"({"invoke":"game_kill","bytes":[104,105]})", "call game_kill bytes:hi"},
      {R"({"op":"window:minimize"})", "op window:minimize"},
      {R"({"invoke":"game_kill","bytes":[256]})", "Malformed message."},
      {R"({"invoke":5})", "Malformed message."},
      {R"(["game_kill"])", "Malformed message."},
      {"not json", "Malformed message."},
      {"", "Malformed message."},
      // Nesting that would exhaust the stack where the arguments are walked is refused up front.
      {R"({"invoke":"game_kill","args":)" + deep_args + "}", "Malformed message."},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(reading(message), expected) << message.substr(0, 60);
}

}  // namespace
}  // namespace korvanta::shell
