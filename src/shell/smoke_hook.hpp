#pragma once
// Test-only hook for the end-to-end window test and the start-up benchmark. Inert unless the
// environment variable KORVANTA_SMOKE_SCRIPT names a file.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/app.hpp"

namespace korvanta::shell {

// When enabled: once the page has loaded, runs the file as the body of an async function in the
// page, prints what it returns (or "SMOKE ERROR: " and the error) on stdout and closes the window.
// The page may post {"event", "payload"} to the message channel "korvantaSmoke" to have the
// host emit that event from a runtime thread.
void attach_smoke_hook(WebKitWebView* view, GtkWindow* window, App& app);

}  // namespace korvanta::shell
