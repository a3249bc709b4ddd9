#pragma once
// Every outside service's base URL in one table. KORVANTA_ENDPOINTS may name a JSON file of
// overrides ({"name": "https://127.0.0.1:port", ...}); KORVANTA_CA_FILE may name a PEM bundle that
// the HTTP client trusts in addition to the system store. Both exist for tests and benchmarks.
//
// The table is read from the environment on first use. Tests that set the variables later call
// reload_endpoints(); references handed out earlier stay valid (old tables are kept).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/paths.hpp"

namespace korvanta {

// The base URL (scheme and host, no trailing slash) of a named service, e.g. "piston_meta".
// An unknown name is a programming error and stops the process.
const std::string& endpoint(std::string_view name);

// Every service's real base URL, ignoring overrides: (name, URL) in table order.
std::vector<std::pair<std::string, std::string>> default_endpoints();

// A full URL taken from an outside document, with its origin replaced by the override of the
// service whose default origin it has; any other URL unchanged.
std::string rewrite_endpoint_url(std::string_view url);

// The extra CA bundle named by KORVANTA_CA_FILE, if any.
std::optional<Path> extra_ca_file();

// Reads KORVANTA_ENDPOINTS and KORVANTA_CA_FILE again.
void reload_endpoints();

}  // namespace korvanta
