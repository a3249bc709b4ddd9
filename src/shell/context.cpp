/*
 * Assembles the fixed AppContext from the compiled-in identity, the single main window and
 * embedded data. It also decodes the embedded PNG icon into tightly packed RGBA rows; a decode
 * that fails only leaves the icon empty.
 */
#include "shell/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/app.hpp"
#include "shell/owned.hpp"
#include "shell/permissions.hpp"

namespace korvanta::shell {

std::optional<RgbaImage> decode_icon(std::string_view png) {
  const auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return std::nullopt;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // the loader's
  // Only 8-bit samples are accepted, so the copy below can count exactly 4 bytes per pixel.
  if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8) return std::nullopt;
  // add_alpha returns a new four-channel pixbuf, opaque where the source had no alpha, so RGB and
  // RGBA PNGs end in one layout.
  const auto rgba = adopt(gdk_pixbuf_add_alpha(decoded, false, 0, 0, 0));
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(rgba.get());
  image.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Each row contributes width × 4 bytes and skips the rowstride padding: a 3-pixel row with
  // stride 16 adds 12 bytes.
  for (int row = 0; row < image.height; ++row)
    image.pixels.insert(image.pixels.end(), pixels + row * stride, pixels + row * stride + image.width * 4);
  return image;
}

AppContext build_context() {
  AppContext context;
  context.identity = {kProductName, kProductVersion, kIdentifier};
  context.windows.push_back({
      .label = std::string(kMainWindowLabel),
      .page = "/index.html",
      .title = std::string(kProductName),
      .width = 1180,
      .height = 720,
      .min_width = 960,
      .min_height = 600,
      .decorations = false,
      // The page's own background (its --bg), so no frame before the page's first is light.
      .background = "#0d0d0f",
  });
  context.default_window_icon = decode_icon(embedded_window_icon_png());
  context.permissions = permitted_operations();
  context.assets = embedded_assets();
  context.script_hash = embedded_script_hash();
  return context;
}

}  // namespace korvanta::shell
