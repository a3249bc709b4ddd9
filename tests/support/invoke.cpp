/*
 * Runs one command through the dispatcher and blocks the caller until the command's callback
 * delivers a result.
 */
#include "support/invoke.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace korvanta::testing {

CommandResult invoke(CommandHost& host, std::string_view name, Payload args) {
  // The promise is shared with the callback so that an answer arriving after the time-out below
  // still has a live promise to set.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  // invoke_handler returns false when no handler has that name, and the callback is then never
  // called.
  if (!invoke_handler(host.commands, host.app, name, std::move(args), [answer](CommandResult result) { answer->set_value(std::move(result)); }))
    return std::unexpected(command_not_found_text(name));
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
    throw std::runtime_error("command did not answer");
  return future.get();
}

}  // namespace korvanta::testing
