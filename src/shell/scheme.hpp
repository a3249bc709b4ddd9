#pragma once
// The page's own origin, korvanta://app/: every file of the embedded set, served from memory.

#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <string_view>

#include "shell/embedded.hpp"

namespace korvanta::shell {

inline constexpr std::string_view kAppOrigin = "korvanta://app";

// Whether `uri` is one of the app's own pages or files.
bool is_app_uri(std::string_view uri);

// The address of an asset path such as "/index.html".
std::string app_uri(std::string_view path);

// Serves `assets` under the app's origin in `context`, as a secure, CORS-enabled scheme. The assets
// must outlive the context.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets);

}  // namespace korvanta::shell
