#pragma once
// Every outside service's base URL in one table. KORVANTA_ENDPOINTS may name a JSON file of
// overrides ({"name": "https://127.0.0.1:port", ...}); it exists for tests and benchmarks.

#include <string>
#include <string_view>

namespace korvanta {

// The base URL (scheme and host, no trailing slash) of a named service, e.g. "piston_meta".
const std::string& endpoint(std::string_view name);

}  // namespace korvanta
