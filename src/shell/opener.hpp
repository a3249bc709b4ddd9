#pragma once
// Opens an https link in the default browser or a folder in the file manager, through GIO.

#include <expected>
#include <string>
#include <string_view>

namespace korvanta::shell {

// `target` is an https address or an absolute folder path.
std::expected<void, std::string> open_with_default_application(std::string_view target);

}  // namespace korvanta::shell
