#include "shell/opener.hpp"

#include <gio/gio.h>

namespace korvanta::shell {

std::expected<void, std::string> open_with_default_application(std::string_view target) {
  std::string uri;
  if (target.starts_with("https://")) {
    uri = target;
  } else if (target.starts_with('/')) {
    gchar* file_uri = g_filename_to_uri(std::string(target).c_str(), nullptr, nullptr);
    if (!file_uri) return std::unexpected("Cannot open " + std::string(target) + ".");
    uri = file_uri;
    g_free(file_uri);
  } else {
    return std::unexpected("Cannot open " + std::string(target) + ".");
  }

  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace korvanta::shell
