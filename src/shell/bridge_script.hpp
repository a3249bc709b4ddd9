#pragma once

#include <string>
#include <string_view>

namespace korvanta::shell {

// The name of the script message channel between the page and the shell.
inline constexpr std::string_view kBridgeChannel = "korvanta";

// The event the shell sends when a window changes size or maximised state.
inline constexpr std::string_view kResizedEvent = "window-resized";

// The script injected at document start of a window's page: defines window.__KORVANTA__ (with the
// Modrinth API address the page searches, from the endpoint table) and the drag-region behaviour.
std::string bridge_script(std::string_view window_label, std::string_view modrinth_api);

}  // namespace korvanta::shell
