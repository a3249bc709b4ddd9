#pragma once
// Host names to addresses within a time limit. The system's lookup has no limit of its own that a
// caller can set: a silent name server holds it for as long as the system is configured to wait.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "common/runtime.hpp"

namespace korvanta {

// The addresses of `host` (a name or an address) by `deadline`; none when the lookup fails or is
// not done in time. A lookup still running at the deadline finishes in the background.
Task<std::vector<asio::ip::tcp::endpoint>> resolve_by(std::string host, std::uint16_t port,
                                                      std::chrono::steady_clock::time_point deadline);

}  // namespace korvanta
