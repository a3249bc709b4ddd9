// The launcher's entry: registers the opener, creates the shared states, installs the command
// dispatcher, builds the application context and runs the window until it closes. Nothing else
// happens at start: no folder, file, network or task of our own.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account_events.hpp"
#include "auth/token_store.hpp"
#include "common/descriptor_limit.hpp"
#include "common/runtime.hpp"
#include "main/dispatcher.hpp"
#include "shell/context.hpp"
#include "shell/shell.hpp"

namespace {

// Ends the process at once, from any thread, with no unwinding and no clean-up.
[[noreturn]] void fatal_stop(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

// The context is built on a short-lived thread with a large stack, and joined.
korvanta::shell::AppContext build_context_on_large_thread() {
  constexpr std::size_t kStackSize = 8 * 1024 * 1024;
  std::optional<korvanta::shell::AppContext> context;
  pthread_attr_t attributes;
  pthread_t thread;
  const bool created = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, kStackSize) == 0 &&
                       pthread_create(
                           &thread, &attributes,
                           [](void* result) -> void* {
                             // What it throws stops the program with its text, not by the thread's end.
                             try {
                               static_cast<std::optional<korvanta::shell::AppContext>*>(result)->emplace(
                                   korvanta::shell::build_context());
                             } catch (...) {
                               fatal_stop("error while running Korvanta: " +
                                          korvanta::thrown_text(std::current_exception()));
                             }
                             return nullptr;
                           },
                           &context) == 0;
  if (!created) fatal_stop("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  return std::move(*context);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvanta;

  raise_descriptor_limit();
  shell::prefer_shared_memory_frames();
  shell::Builder builder;
  builder.register_opener();
  // WebKitWebDriver starts the program with this flag to drive its window; a normal start never does.
  if (std::find(argv + 1, argv + argc, shell::kAutomationFlag) != argv + argc) builder.allow_automation();
  // Created empty in this order (Servers, Auth, Games) and, with the commands bound to them, never
  // destroyed: tasks may still hold them when the process ends.
  auto* states = new SharedStates();
  const auto* commands = new CommandTable(command_table(*states));
  builder.set_command_handler([commands](App& app, std::string_view name, Payload args, Responder respond) {
    return invoke_handler(*commands, app, name, std::move(args), std::move(respond));
  });

  auto application = builder.build(build_context_on_large_thread());
  if (!application) fatal_stop("error while running Korvanta: " + application.error());
  // Whoever changes the stored account (this copy or another on the same data folder), the page hears of it.
  watch_account((*application)->app());
  (*application)->run();

  // The window has closed: the process ends here without tearing anything down, so running
  // games and servers are left alone. A keyring call still owed ends first, so its unlock prompt
  // goes with the window.
  end_keyring_calls(std::chrono::milliseconds(500));
  std::fflush(stdout);
  std::_Exit(0);
}
