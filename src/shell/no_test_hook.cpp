/*
 * The hook that the shipped program links: it attaches nothing to any window.
 */
#include "shell/test_hook.hpp"

namespace korvanta::shell {

void attach_test_hook(WebKitWebView*, GtkWindow*, App&) {}

}  // namespace korvanta::shell
