#include "servers/upnp.hpp"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <miniupnpc/upnpreplyparse.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "common/endpoints.hpp"
#include "common/paths.hpp"

namespace korvanta {

namespace {

constexpr std::string_view kNoRouterText =
    "No UPnP router found. UPnP may be turned off on your router. Try the tunnel instead.";

// How long the router may take, past the search, before a command carries on without its answer.
// Its client gives up on a silent router after 3 s per read, but a router that trickles its answer
// can hold it for minutes. Removal is short: stop and kill wait on it, and the mapping is still
// deleted in the background.
constexpr auto kRouterAnswerLimit = std::chrono::seconds(3);
constexpr auto kRemovalAnswerLimit = std::chrono::milliseconds(500);

std::mutex settings_mutex;
UpnpSearchSettings search_settings;

UpnpSearchSettings current_search_settings() {
  std::lock_guard lock(settings_mutex);
  return search_settings;
}

// The gateway's WANIPConnection (or WANPPPConnection) control point.
struct Gateway {
  UPNPUrls urls{};
  IGDdatas data{};
  Gateway() = default;
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;
  ~Gateway() { FreeUPNPUrls(&urls); }
};

const char* null_if_empty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The SSDP daemon socket to ask first: the settings' own, else the endpoint table's, so that a
// router on loopback can be named in KORVANTA_ENDPOINTS.
std::string ssdp_daemon_socket(const UpnpSearchSettings& settings) {
  if (!settings.ssdp_daemon_socket.empty()) return settings.ssdp_daemon_socket;
  std::string_view socket = endpoint("ssdp_daemon");
  if (socket.starts_with("unix:")) socket.remove_prefix(std::string_view("unix:").size());
  return std::string(socket);
}

// Blocking. Asks for gateways only: any other device that answered (a media server, a printer) is
// not a router, and sending it a port mapping could even be taken for a success. Sends every type
// at once so that the whole search waits `limit` once, not once per type.
std::unique_ptr<Gateway> find_gateway(std::chrono::milliseconds limit) {
  static const char* const kGatewayTypes[] = {
      "urn:schemas-upnp-org:device:InternetGatewayDevice:1", "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
      "urn:schemas-upnp-org:service:WANIPConnection:1",      "urn:schemas-upnp-org:service:WANIPConnection:2",
      "urn:schemas-upnp-org:service:WANPPPConnection:1",     nullptr};
  const auto settings = current_search_settings();
  const std::string daemon_socket = ssdp_daemon_socket(settings);
  int error = 0;
  UPNPDev* devices = upnpDiscoverDevices(kGatewayTypes, static_cast<int>(limit.count()),
                                         null_if_empty(settings.multicast_interface), null_if_empty(daemon_socket),
                                         UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1);
  if (!devices) return nullptr;
  auto gateway = std::make_unique<Gateway>();
  char lan_address[64] = {};
  // 1: a connected gateway; 2: one that says it is not connected, which this client also says when
  // the outside address is private, exactly the case to warn about. 3 is a device that is no gateway.
  const int found = UPNP_GetValidIGD(devices, &gateway->urls, &gateway->data, lan_address, sizeof lan_address);
  freeUPNPDevlist(devices);
  if ((found != 1 && found != 2) || !gateway->urls.controlURL || !*gateway->urls.controlURL) return nullptr;
  return gateway;
}

std::string upnp_error_text(int code) {
  if (const char* text = strupnperror(code)) return text;
  return "UPnP error " + std::to_string(code);
}

// The address in its standard text form; IPv4 first, then IPv6.
std::optional<std::string> canonical_ip(const std::string& text) {
  unsigned char bytes[sizeof(in6_addr)];
  char out[INET6_ADDRSTRLEN];
  for (const int family : {AF_INET, AF_INET6})
    if (::inet_pton(family, text.c_str(), bytes) == 1 && ::inet_ntop(family, bytes, out, sizeof out))
      return std::string(out);
  return std::nullopt;
}

// Blocking. Asked directly because the client's own call cuts an IPv6 address short.
Result<std::string> external_ip(const Gateway& gateway) {
  int size = 0;
  char* reply = simpleUPnPcommand(-1, gateway.urls.controlURL, gateway.data.first.servicetype,
                                  "GetExternalIPAddress", nullptr, &size);
  if (!reply) return std::unexpected(upnp_error_text(UPNPCOMMAND_HTTP_ERROR));
  NameValueParserData fields{};
  ParseNameValue(reply, size, &fields);
  std::free(reply);
  const char* error_code = GetValueFromNameValueList(&fields, "errorCode");
  const char* address = GetValueFromNameValueList(&fields, "NewExternalIPAddress");
  Result<std::string> outcome = std::unexpected(upnp_error_text(UPNPCOMMAND_INVALID_RESPONSE));
  if (error_code) {
    outcome = std::unexpected(upnp_error_text(std::atoi(error_code)));
  } else if (address) {
    if (auto canonical = canonical_ip(address)) outcome = std::move(*canonical);
  }
  ClearNameValueList(&fields);
  return outcome;
}

void delete_mapping(const Gateway& gateway, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  (void)UPNP_DeletePortMapping(gateway.urls.controlURL, gateway.data.first.servicetype, port_text.c_str(), "TCP",
                               nullptr);
}

std::string refused_text(std::uint16_t port, int code) {
  return "The router refused to open port " + std::to_string(port) + ": " + upnp_error_text(code);
}

std::string public_ip_text(const std::string& error) { return "Couldn't read the public IP from the router: " + error; }

// Where a router conversation is; read by the command when the router takes too long.
enum class MappingStep { searching, mapping, reading_address };

// What the command answers when it stops waiting at `step`: the text the client itself gives when
// the router does not answer a request.
std::string too_slow_text(MappingStep step, std::uint16_t port) {
  switch (step) {
    case MappingStep::searching:
      break;
    case MappingStep::mapping:
      return refused_text(port, UPNPCOMMAND_HTTP_ERROR);
    case MappingStep::reading_address:
      return public_ip_text(upnp_error_text(UPNPCOMMAND_HTTP_ERROR));
  }
  return std::string(kNoRouterText);
}

struct OpenedMapping {
  std::unique_ptr<Gateway> gateway;
  std::string outside_address;
};

// Blocking: the search, the mapping and the outside address.
Result<OpenedMapping> open_mapping(std::uint16_t port, std::atomic<MappingStep>& step) {
  auto gateway = find_gateway(kUpnpSearchTimeout);
  if (!gateway) return std::unexpected(std::string(kNoRouterText));
  const auto lan_ip = local_lan_ip();
  if (!lan_ip) return std::unexpected(std::string("Couldn't work out this PC's local IP address."));
  step = MappingStep::mapping;
  const std::string port_text = std::to_string(port);
  // Port 0 would ask the router for "any port", which is not what the server listens on.
  const int added = port == 0 ? UPNPCOMMAND_INVALID_ARGS
                              : UPNP_AddPortMapping(gateway->urls.controlURL, gateway->data.first.servicetype,
                                                    port_text.c_str(), port_text.c_str(), lan_ip->c_str(),
                                                    std::string(kUpnpMappingDescription).c_str(), "TCP", nullptr, "0");
  if (added != UPNPCOMMAND_SUCCESS) return std::unexpected(refused_text(port, added));
  step = MappingStep::reading_address;
  auto outside = external_ip(*gateway);
  if (!outside) {
    // Nothing would record this mapping, so nothing could ever close it.
    delete_mapping(*gateway, port);
    return std::unexpected(public_ip_text(outside.error()));
  }
  return OpenedMapping{std::move(gateway), std::move(*outside)};
}

Task<bool> has_entry(Servers& servers, const std::string& id) {
  auto table = co_await servers.servers.lock();
  co_return table->contains(id);
}

// False when the entry went away meanwhile.
Task<bool> record_upnp_port(Servers& servers, const std::string& id, std::uint16_t port) {
  auto table = co_await servers.servers.lock();
  const auto it = table->find(id);
  if (it == table->end()) co_return false;
  it->second.upnp_port = port;
  co_return true;
}

Task<std::optional<std::uint16_t>> take_upnp_port(Servers& servers, const std::string& id) {
  auto table = co_await servers.servers.lock();
  const auto it = table->find(id);
  if (it == table->end()) co_return std::nullopt;
  co_return std::exchange(it->second.upnp_port, std::nullopt);
}

}  // namespace

Json external_address_to_json(const ExternalAddress& address) {
  Json json = Json::object();
  json["address"] = address.address;
  json["warning"] = address.warning ? Json(*address.warning) : Json(nullptr);
  return json;
}

bool is_private_outside_address(std::string_view address) {
  in_addr ipv4{};
  if (::inet_pton(AF_INET, std::string(address).c_str(), &ipv4) != 1) return false;
  const std::uint32_t host = ntohl(ipv4.s_addr);
  const unsigned first = host >> 24;
  const unsigned second = (host >> 16) & 0xff;
  return first == 10 || first == 127 || (first == 172 && second >= 16 && second <= 31) ||
         (first == 192 && second == 168) || (first == 169 && second == 254) ||
         (first == 100 && second >= 64 && second <= 127);
}

Task<CommandResult> server_upnp_start(Servers& servers, std::string id, std::uint16_t port) {
  if (!co_await has_entry(servers, id)) co_return std::unexpected(std::string("Start the server first."));
  auto step = std::make_shared<std::atomic<MappingStep>>(MappingStep::searching);
  auto open = [port, step] { return open_mapping(port, *step); };
  // A mapping the router makes after the command gave up would have no record to close it by.
  auto close_late = [port](Result<OpenedMapping> late) {
    if (late) delete_mapping(*late->gateway, port);
  };
  auto opened = co_await run_blocking_within(kUpnpSearchTimeout + kRouterAnswerLimit, std::move(open),
                                             std::move(close_late));
  if (!opened) co_return std::unexpected(too_slow_text(*step, port));
  if (!*opened) co_return std::unexpected(opened->error());
  const std::string outside = std::move((*opened)->outside_address);
  if (!co_await record_upnp_port(servers, id, port)) {
    // Stopped or killed meanwhile: its release could not see this mapping.
    co_await upnp_remove_mapping(port);
    co_return std::unexpected(std::string("The server stopped."));
  }
  ExternalAddress answer{outside + ":" + std::to_string(port), std::nullopt};
  if (is_private_outside_address(outside)) answer.warning = std::string(kPrivateOutsideAddressWarning);
  co_return external_address_to_json(answer);
}

Task<CommandResult> server_upnp_stop(Servers& servers, std::string id) {
  if (const auto port = co_await take_upnp_port(servers, id)) co_await upnp_remove_mapping(*port);
  co_return Json(nullptr);
}

Task<void> upnp_remove_mapping(std::uint16_t port) {
  auto remove = [port] {
    if (const auto gateway = find_gateway(kUpnpRemoveSearchTimeout)) delete_mapping(*gateway, port);
  };
  // Stop and kill wait on this: a router slow to answer finishes the removal in the background.
  (void)co_await run_blocking_within(kUpnpRemoveSearchTimeout + kRemovalAnswerLimit, std::move(remove));
}

void set_upnp_search_settings(UpnpSearchSettings settings) {
  std::lock_guard lock(settings_mutex);
  search_settings = std::move(settings);
}

void add_upnp_commands(CommandTable& table, Servers& servers) {
  table["server_upnp_start"] = {bind_to(servers, [](App&, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    auto port = args.number<std::uint16_t>("port");
    if (!port) co_return std::unexpected(port.error());
    co_return co_await server_upnp_start(servers, std::move(*id), *port);
  })};
  table["server_upnp_stop"] = {bind_to(servers, [](App&, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    co_return co_await server_upnp_stop(servers, std::move(*id));
  })};
}

}  // namespace korvanta
