#pragma once
// Opening a server's port on the home router through UPnP, and closing it again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/command.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "servers/servers_state.hpp"

namespace korvanta {

// How players outside the network reach a server.
struct ExternalAddress {
  std::string address;  // host ":" port; an IPv6 host without brackets
  std::optional<std::string> warning;
};

inline constexpr auto kUpnpSearchTimeout = std::chrono::seconds(5);
inline constexpr auto kUpnpRemoveSearchTimeout = std::chrono::seconds(3);
inline constexpr std::string_view kUpnpMappingDescription = "Korvanta server";
inline constexpr std::string_view kPrivateOutsideAddressWarning =
    "Your router's outside address is private, so your ISP is likely using CGNAT. Players outside your network "
    "won't be able to join this way. Use the tunnel instead.";

// {"address":…,"warning":…}, members in this order.
Json external_address_to_json(const ExternalAddress& address);

// Private, loopback, link-local or carrier-grade NAT IPv4; never an IPv6 address or other text.
bool is_private_outside_address(std::string_view address);

// Both send the server's share as it changes (emit_shared_address); the commands of the table
// also say it pending while it runs, and its failure.
Task<CommandResult> server_upnp_start(App& app, Servers& servers, std::string id, std::uint16_t port);
Task<CommandResult> server_upnp_stop(App& app, Servers& servers, std::string id);

// Asks the router to drop the TCP mapping of `port`; silent whatever happens.
Task<void> upnp_remove_mapping(std::uint16_t port);

// Where the gateway search looks. An empty socket takes the "ssdp_daemon" endpoint (by default the
// client's own daemon socket); an empty interface sends the multicast search from any interface.
// Tests point both at loopback.
struct UpnpSearchSettings {
  std::string ssdp_daemon_socket;
  std::string multicast_interface;
};
void set_upnp_search_settings(UpnpSearchSettings settings);

void add_upnp_commands(CommandTable& table, Servers& servers);

}  // namespace korvanta
