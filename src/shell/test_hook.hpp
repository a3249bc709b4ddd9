#pragma once
// A hook for tests into each window, chosen when a program is linked: the shipped korvanta links
// none (no_test_hook.cpp), so it reads no test variable; korvanta-test, the build that the window
// smoke test and the first-paint benchmarks run, links the script runner (smoke_hook.cpp).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/app.hpp"

namespace korvanta::shell {

// Called once per window, before its page loads.
//
// The script runner is inert unless the environment variable KORVANTA_SMOKE_SCRIPT names a file.
// Then, each time the page has loaded, it runs the file as the body of an async function in the
// page, prints what it returns (or "SMOKE ERROR: " and the error) on stdout and closes the window;
// a script that returns null waits for a later load of the page (one in a new web process). The
// page may post a list of {"event", "payload"} to the message channel "korvantaSmoke" to have the
// host emit those events from a runtime thread (with "live", as a run's state the host keeps), or
// {"say": text} to have the text printed as a line at once, or {"ask": text} to have it printed and
// be answered the next line the test writes to the program's stdin.
void attach_test_hook(WebKitWebView* view, GtkWindow* window, App& app);

}  // namespace korvanta::shell
