/*
 * Turns an https address or an absolute path into a URI and launches its default handler, with a
 * launch context stripped of the program's own environment variables.
 */
#include "shell/opener.hpp"

#include "common/own_environment.hpp"

namespace korvanta::shell {

GObjectPtr<GAppLaunchContext> launch_context_for_children() {
  auto context = adopt(g_app_launch_context_new());
  for (const auto& name : own_environment_variables()) g_app_launch_context_unsetenv(context.get(), name.c_str());
  return context;
}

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

  const GObjectPtr<GAppLaunchContext> context = launch_context_for_children();
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &error);
  const ErrorPtr owned_error(error);
  if (!launched) return std::unexpected(std::string(error->message));
  return {};
}

}  // namespace korvanta::shell
