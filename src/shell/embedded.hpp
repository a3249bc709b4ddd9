#pragma once
// What the build embeds in the binary: the built page, each file one Brotli stream looked up by its
// path, the hash source of the page's script, and the window icon. Defined by generated code.

#include <cstddef>
#include <span>
#include <string_view>

namespace korvanta::shell {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/..."
  std::string_view content_type;
  std::string_view brotli;        // the compressed file
  std::size_t size;               // the file's size once decompressed
};

std::span<const EmbeddedAsset> embedded_assets();

// "'sha256-" + Base64 of the SHA-256 of the decoded script + "'".
std::string_view embedded_script_hash();

// The window icon as PNG bytes.
std::string_view embedded_window_icon_png();

}  // namespace korvanta::shell
