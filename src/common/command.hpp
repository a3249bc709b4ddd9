#pragma once
// What every command sees: its arguments, the application handle, and the answer it gives. A
// subsystem binds its commands to its own state when it adds them to the table.

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/json_read.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// A call carries a JSON object of named arguments, or raw bytes that no command accepts.
struct BytesPayload {
  std::string bytes;
};
using Payload = std::variant<Json, BytesPayload>;

// A command's answer: its JSON result (null when it has none) or the exact text shown to the user.
using CommandResult = std::expected<Json, std::string>;
using Responder = std::function<void(CommandResult)>;

// A record argument reads itself: `static std::expected<T, std::string> from_json(const Json&)`.
template <class T>
concept JsonRecord = requires(const Json& json) {
  { T::from_json(json) } -> std::same_as<std::expected<T, std::string>>;
};

// Reads declared arguments by key; every failure is the full text the page receives.
class Args {
 public:
  Args(std::string command, Payload payload) : command_(std::move(command)), payload_(std::move(payload)) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  template <std::unsigned_integral T>
  std::expected<T, std::string> number(std::string_view key) const;
  // Absent and null both mean none.
  std::expected<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;
  template <JsonRecord T>
  std::expected<T, std::string> record(std::string_view key) const;

  const std::string& command() const { return command_; }

 private:
  std::expected<const Json*, std::string> lookup(std::string_view key) const;
  std::string framed(std::string_view key, std::string_view fault) const;
  template <class T, class Read>
  std::expected<T, std::string> read(std::string_view key, Read read_value) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    auto result = read_value(**value);
    if (!result) return std::unexpected(framed(key, result.error()));
    return std::move(*result);
  }

  std::string command_;
  Payload payload_;
};

template <std::unsigned_integral T>
std::expected<T, std::string> Args::number(std::string_view key) const {
  return read<T>(key, [](const Json& value) { return read_json_unsigned<T>(value); });
}

template <JsonRecord T>
std::expected<T, std::string> Args::record(std::string_view key) const {
  return read<T>(key, [](const Json& value) { return T::from_json(value); });
}

// A command runs either inline on the main thread or as a task of the runtime.
using SyncBody = std::function<CommandResult(App&, const Args&)>;
using TaskBody = std::function<Task<CommandResult>(App&, Args)>;
struct Command {
  std::variant<SyncBody, TaskBody> body;
};
using CommandTable = std::map<std::string, Command, std::less<>>;

// A task body bound to the one state it uses: `body(app, state, args)`. The state reaches the task
// as an argument rather than a capture, so the task needs nothing of the table's entry once begun.
template <class State, class Body>
TaskBody bind_to(State& state, Body body) {
  return [&state, body](App& app, Args args) { return body(app, state, std::move(args)); };
}

// The text the shell answers for a name no command handles.
std::string command_not_found_text(std::string_view name);

// Turns a body's "nothing" or value into an answer.
inline CommandResult null_result(const std::expected<void, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return Json(nullptr);
}

}  // namespace korvanta
