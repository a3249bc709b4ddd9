/*
 * Grants the page a fixed list of shell operations, matched by exact name and only for the main
 * window. A refused call gets a sentence that names both the window and the operation.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace korvanta::shell {

namespace {

// Exact "<group>:<operation>" names. An operation absent here, such as "window:set_title", is
// refused even for the main window.
constexpr std::string_view kOperations[] = {
    // application
    "app:bundle_type", "app:identifier", "app:register_listener", "app:remove_listener",
    "app:supports_multiple_windows", "app:shell_version", "app:version",
    // events
    "event:emit", "event:emit_to", "event:listen", "event:unlisten",
    // images
    "image:from_bytes", "image:from_path", "image:new", "image:rgba", "image:size",
    // menus
    "menu:append", "menu:create_default", "menu:insert", "menu:is_checked", "menu:is_enabled", "menu:items",
    "menu:popup", "menu:prepend", "menu:remove", "menu:remove_at", "menu:set_accelerator",
    "menu:set_as_application_menu", "menu:set_as_help_menu", "menu:set_as_window_menu",
    "menu:set_as_windows_menu", "menu:set_checked", "menu:set_enabled", "menu:set_icon", "menu:set_text",
    "menu:text",
    // paths
    "path:base_name", "path:directory_name", "path:extension_name", "path:is_absolute", "path:join",
    "path:normalise", "path:resolve", "path:resolve_directory",
    // resources
    "resources:close",
    // tray
    "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_icon_as_template",
    "tray:set_icon_with_as_template", "tray:set_menu", "tray:set_show_menu_on_left_click",
    "tray:set_temporary_folder_path", "tray:set_title", "tray:set_tooltip", "tray:set_visible",
    // web views
    "webview:list_all", "webview:internal_toggle_developer_tools", "webview:position", "webview:size",
    // window
    "window:activity_name", "window:available_monitors", "window:close", "window:current_monitor",
    "window:cursor_position", "window:list_all", "window:inner_position", "window:inner_size",
    "window:internal_toggle_maximize", "window:is_always_on_top", "window:is_closable", "window:is_decorated",
    "window:is_enabled", "window:is_focused", "window:is_fullscreen", "window:is_maximizable",
    "window:is_maximized", "window:is_minimizable", "window:is_minimized", "window:is_resizable",
    "window:is_visible", "window:minimize", "window:monitor_from_point", "window:outer_position",
    "window:outer_size", "window:primary_monitor", "window:scale_factor", "window:scene_identifier",
    "window:start_dragging", "window:theme", "window:title", "window:toggle_maximize",
};

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const std::string_view> permitted_operations() { return kOperations; }

// The linear search is reached only when the label is exactly "main". ("main", "window:close") is
// allowed; ("settings", "window:close") is refused before the search; ("main", "Window:close") is
// refused because the match is case-sensitive.
bool is_permitted(std::string_view window_label, std::string_view operation) {
  return window_label == kMainWindowLabel &&
         std::find(std::begin(kOperations), std::end(kOperations), operation) != std::end(kOperations);
}

// For ("settings", "window:close") the text reads: The window "settings" may not call
// window:close.
std::string refusal_text(std::string_view window_label, std::string_view operation) {
  return "The window \"" + std::string(window_label) + "\" may not call " + std::string(operation) + ".";
}

}  // namespace korvanta::shell
