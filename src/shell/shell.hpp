#pragma once
// The desktop shell: one GTK window per context entry, each showing the embedded page in a web
// view, with the command bridge, the event queue, the window operations and the opener.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/command.hpp"
#include "shell/context.hpp"

namespace korvanta::shell {

// The command-line flag WebKitWebDriver is told to start the program with.
inline constexpr std::string_view kAutomationFlag = "--automation";

// Has WebKit hand the page's frames to the window through shared memory rather than GPU buffers.
// The page is flat and paints quickly on the CPU; without the GPU buffer path neither process sets
// up GL before the first frame, which was the largest part of the start after loading WebKit, and
// no driver's buffer support can leave the window blank. WebKit reads the choice from the
// environment, once, so this runs first in main, before any thread starts; a value the user set
// is kept. The choice is the window's own: games, servers and the opener's browser start without it.
void prefer_shared_memory_frames();

// Routes one command for the application `app`; false when no command has that name, which the
// shell then answers itself.
using CommandHandler = std::function<bool(App& app, std::string_view name, Payload args, Responder respond)>;

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop until the last window has closed.
  virtual void run() = 0;
  // The handle through which the program's own tasks reach the page.
  virtual App& app() = 0;
};

// Collects what the application needs, then builds it in one step.
class Builder {
 public:
  void register_opener() { opener_ = true; }
  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  // Only for a start by WebKitWebDriver: lets a WebDriver session drive the window.
  void allow_automation() { automation_ = true; }

  // Initialises GTK and creates the context's windows; the error is the shell's text.
  std::expected<std::unique_ptr<Application>, std::string> build(AppContext context);

 private:
  bool opener_ = false;
  CommandHandler handler_;
  bool automation_ = false;
};

}  // namespace korvanta::shell
