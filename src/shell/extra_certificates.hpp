#pragma once
// The certificates that KORVANTA_CA_FILE adds for the host's HTTP client, accepted by the web view
// too for the one outside service the page reaches itself (the Modrinth search), so that the page
// and the host talk to the same services. Without the variable nothing changes.

#include <webkit2/webkit2.h>

namespace korvanta::shell {

void accept_extra_certificates(WebKitWebContext* context);

}  // namespace korvanta::shell
