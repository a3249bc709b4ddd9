#include "shell/opener.hpp"

#include <gio/gio.h>

#include "shell/owned.hpp"

namespace korvanta::shell {

std::expected<void, std::string> open_with_default_application(std::string_view target) {
  std::string uri;
  if (target.starts_with("https://")) {
    uri = target;
  } else if (target.starts_with('/')) {
    const TextPtr file_uri(g_filename_to_uri(std::string(target).c_str(), nullptr, nullptr));
    if (!file_uri) return std::unexpected("Cannot open " + std::string(target) + ".");
    uri = file_uri.get();
  } else {
    return std::unexpected("Cannot open " + std::string(target) + ".");
  }

  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  const ErrorPtr owned_error(error);
  if (!launched) return std::unexpected(std::string(error->message));
  return {};
}

}  // namespace korvanta::shell
