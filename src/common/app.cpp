/*
 * Gives App's overridable members their defaults: locating the data home, turning console lines
 * and state changes into events, and allowing open only for https links.
 */
#include "common/app.hpp"

#include <cstdlib>

#include "common/log_events.hpp"

namespace korvanta {

// XDG_DATA_HOME counts only when absolute; otherwise an absolute HOME gives HOME/.local/share,
// e.g. /home/u/.local/share.
std::expected<std::filesystem::path, std::string> App::data_home() const {
  // An empty or relative value must be ignored by the XDG rules.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
  return std::filesystem::path(home) / ".local" / "share";
}

void App::emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) {
  emit(console.line, log_line_json(id, line));
}

// This default keeps nothing, so change always sees null, and an answer of none sends no event.
void App::emit_state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change) {
  if (auto state = change(Json(nullptr))) emit(event, to_compact_json(*state));
}

std::expected<void, std::string> open_url(App& app, std::string_view url) {
  if (!url.starts_with("https://")) return std::unexpected(std::string("Only https links can be opened."));
  return app.open(url);
}

}  // namespace korvanta
