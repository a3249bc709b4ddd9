#pragma once
// The fixed description of the program that the shell needs before it opens anything: identity,
// the one window, its icon, the permission list and the embedded page.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded.hpp"

namespace korvanta::shell {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

struct WindowConfig {
  std::string label;
  std::string page;  // the asset the window opens
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorations = true;
  std::string background;  // a CSS colour: what the window shows before its page's first frame
};

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row after row, 4 bytes a pixel, no padding
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::optional<RgbaImage> default_window_icon;
  std::span<const std::string_view> permissions;
  std::span<const EmbeddedAsset> assets;
  std::string_view script_hash;
};

// Builds the context. Touches no file and no display, so it runs on any thread.
AppContext build_context();

// The PNG as RGBA, or none for anything that does not decode; the icon is optional.
std::optional<RgbaImage> decode_icon(std::string_view png);

}  // namespace korvanta::shell
