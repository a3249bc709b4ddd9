#pragma once
// Opens an https link in the default browser or a folder in the file manager, through GIO.

#include <expected>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "shell/owned.hpp"

namespace korvanta::shell {

// A launch context whose programs get the environment as the user had it: none of the variables
// the window set for itself.
GObjectPtr<GAppLaunchContext> launch_context_for_children();

// `target` is an https address or an absolute folder path.
std::expected<void, std::string> open_with_default_application(std::string_view target);

}  // namespace korvanta::shell
