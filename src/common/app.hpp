#pragma once
// The application handle that commands and tasks receive: where the data folder lives, how events
// reach the page and how links and folders are opened. The window implements it; tests record.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace korvanta {

inline constexpr std::string_view kProductName = "Korvanta";
inline constexpr std::string_view kProductVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.korvanta.launcher";
inline constexpr std::string_view kUserAgent = "Korvanta/0.1.0";
inline constexpr std::string_view kGameVersion = "26.3";

// One kind of run's console: the event of each line, the event that hands a page loaded afresh the
// lines kept ({"id", "lines"}), the run's status event (whose live states say the run goes on) and
// how many lines a console keeps.
struct ConsoleEvents {
  std::string_view line;
  std::string_view tail;
  std::string_view status;
  std::size_t lines;
};

class App {
 public:
  virtual ~App() = default;

  // The user's per-user data home ($XDG_DATA_HOME, else ~/.local/share), or the reason it has none.
  virtual std::expected<std::filesystem::path, std::string> data_home() const;

  // Hands one event to every listener of the page. Safe from any thread; failures are dropped.
  // Never waits: statuses and the host's own lines always go at once.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Sends a state of run `id` (a JSON object) as `event`, as emit does. The window also keeps it as
  // that run's newest state and hands it again to a page that loads afresh, so the page shows what
  // runs; a state that is not live ends the run, and is kept until the id's next run (see PageRecord).
  virtual void emit_run_state(std::string_view event, std::string_view id, std::string payload_json, bool live) {
    (void)id, (void)live;
    emit(event, std::move(payload_json));
  }

  // Lays `members_json` (a JSON object) over the detail `event` of the live run `id` of
  // `status_event` and sends the whole detail as `event`; the window keeps it with the run for a
  // page that loads afresh. Nothing is sent for a run that is not live.
  virtual void emit_run_detail(std::string_view status_event, std::string_view event, std::string_view id,
                               std::string members_json) {
    (void)status_event, (void)id;
    emit(event, std::move(members_json));
  }

  // Sends one console line of run `id`; the window keeps the run's tail for a page that loads afresh.
  virtual void emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line);

  // Replaces the program's state `event` (the stored account, the sign-in under way) by what
  // `change` makes of the one kept (null when none is), and sends it when it changed; the window
  // hands the newest to a page that loads afresh. `change` answers nothing to leave it as it is.
  virtual void emit_state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change);

  // Whether the page can take more of a child's output now. Readers of a child's output stop
  // reading while it cannot, so the pipe holds the child back instead of the host buffering
  // without end. Safe from any thread.
  virtual bool has_output_room() const { return true; }

  // Opens an https link in the default browser or a folder in the file manager.
  virtual std::expected<void, std::string> open(std::string_view target) = 0;
};

// Opens an https link in the default browser; any other link is refused.
std::expected<void, std::string> open_url(App& app, std::string_view url);

}  // namespace korvanta
