#pragma once
// WebDriver automation of the window: WebKitWebDriver starts the program with --automation and
// drives its web view through WebKit's automation session. A normal start never turns this on.

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/context.hpp"

namespace korvanta::shell {

// Allows automation sessions in `context`. A session is told the program's name and version, and
// its browsing context is the view `driven_view` returns (null refuses it). Views a session may
// drive must be created with "is-controlled-by-automation" set.
void accept_automation(WebKitWebContext* context, const Identity& identity,
                       std::function<WebKitWebView*()> driven_view);

}  // namespace korvanta::shell
