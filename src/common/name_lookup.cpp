/*
 * Resolves a host to TCP endpoints by a deadline. A literal address is answered at once, with no
 * lookup. A name goes to getaddrinfo on a blocking worker, and a failed or late lookup yields an
 * empty list.
 */
#include "common/name_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include <boost/asio/ip/address.hpp>

namespace korvanta {

namespace {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

// Blocking: the system's name lookup.
Endpoints look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG returns only the address families this host has an address configured for, so an
  // IPv4-only machine gets no IPv6 results.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  Endpoints endpoints;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return endpoints;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    // An address longer than an endpoint can hold is skipped rather than copied past the
    // endpoint's end.
    if (at->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

}  // namespace

Task<Endpoints> resolve_by(std::string host, std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  boost::system::error_code not_an_address;
  const auto address = asio::ip::make_address(host, not_an_address);
  if (!not_an_address) co_return Endpoints{{address, port}};
  auto lookup = [host, port] { return look_up(host, port); };
  auto found = co_await run_blocking_within(deadline - std::chrono::steady_clock::now(), std::move(lookup));
  co_return found.value_or(Endpoints{});
}

}  // namespace korvanta
