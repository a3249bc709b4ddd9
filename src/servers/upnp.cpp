#include "servers/upnp.hpp"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/miniwget.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <miniupnpc/upnpreplyparse.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/endpoints.hpp"
#include "common/paths.hpp"
#include "servers/port_turns.hpp"
#include "servers/server_status.hpp"

namespace korvanta {

namespace {

constexpr std::string_view kNoRouterText =
    "No UPnP router found. UPnP may be turned off on your router. Try the tunnel instead.";

// The client gives up on a router that stays silent for 3 s in one read, but one that trickles its
// answer can hold a request for minutes: every request gets this bound of its own, so a slow
// router that answers each request still gets through a whole conversation.
constexpr auto kRouterRequestLimit = std::chrono::seconds(3);
// Stop and kill wait this long for a mapping's removal; the rest happens in the background.
constexpr auto kRemovalWait = std::chrono::seconds(1);
// One round of the gateway search: short, so that a router found early ends the search early.
constexpr auto kSearchRound = std::chrono::milliseconds(1000);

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

struct DeviceListDeleter {
  void operator()(UPNPDev* devices) const { freeUPNPDevlist(devices); }
};
using DeviceList = std::unique_ptr<UPNPDev, DeviceListDeleter>;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Blocking. Asks for gateways only: any other device that answered (a media server, a printer) is
// not a router, and sending it a port mapping could even be taken for a success. Sends every type
// at once. The client waits a whole round past the last answer, so a round may take twice its
// length: rounds are kept short enough that the last one still ends by the deadline.
DeviceList discover_gateways(Clock::time_point deadline) {
  static const char* const kGatewayTypes[] = {
      "urn:schemas-upnp-org:device:InternetGatewayDevice:1", "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
      "urn:schemas-upnp-org:service:WANIPConnection:1",      "urn:schemas-upnp-org:service:WANIPConnection:2",
      "urn:schemas-upnp-org:service:WANPPPConnection:1",     nullptr};
  const auto settings = current_search_settings();
  const std::string daemon_socket = ssdp_daemon_socket(settings);
  constexpr auto kShortestRound = std::chrono::milliseconds(100);
  for (auto left = left_until(deadline); left >= 2 * kShortestRound; left = left_until(deadline)) {
    const auto round = std::min<std::chrono::milliseconds>(kSearchRound, left / 2);
    int error = 0;
    DeviceList devices(upnpDiscoverDevices(kGatewayTypes, static_cast<int>(round.count()),
                                           null_if_empty(settings.multicast_interface), null_if_empty(daemon_socket),
                                           UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1));
    if (devices) return devices;
  }
  return nullptr;
}

// Blocking, one request: the gateway a device description names, when it is one (a WAN connection
// service beside the common interface, as the IGD standard lays a router out).
std::unique_ptr<Gateway> describe_gateway(const char* description_url, unsigned int scope_id) {
  int size = 0;
  int status = 0;
  char lan_address[64] = {};
  std::unique_ptr<char, decltype(&std::free)> description(
      static_cast<char*>(miniwget_getaddr(description_url, &size, lan_address, sizeof lan_address, scope_id, &status)),
      &std::free);
  if (!description || status != 200) return nullptr;
  auto gateway = std::make_unique<Gateway>();
  parserootdesc(description.get(), size, &gateway->data);
  constexpr std::string_view kCommonInterface = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:";
  if (!std::string_view(gateway->data.CIF.servicetype).starts_with(kCommonInterface) ||
      !*gateway->data.first.servicetype)
    return nullptr;
  GetUPNPUrls(&gateway->urls, &gateway->data, description_url, scope_id);
  if (!gateway->urls.controlURL || !*gateway->urls.controlURL) return nullptr;
  return gateway;
}

// Blocking: the search, then the description of each device that answered (a router answers for
// several types with one description, read once). A connected gateway comes first; one that says it
// is not connected still serves, as its outside address may only be private, exactly the case to
// warn about.
std::unique_ptr<Gateway> find_gateway(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const DeviceList devices = discover_gateways(deadline);
  std::vector<std::string> described;
  std::unique_ptr<Gateway> fallback;
  for (const UPNPDev* device = devices.get(); device; device = device->pNext) {
    if (std::find(described.begin(), described.end(), device->descURL) != described.end()) continue;
    described.emplace_back(device->descURL);
    auto gateway = describe_gateway(device->descURL, device->scope_id);
    if (!gateway) continue;
    if (UPNPIGD_IsConnected(&gateway->urls, &gateway->data)) return gateway;
    if (!fallback) fallback = std::move(gateway);
  }
  return fallback;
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

// Router requests for one port never overtake each other, whoever gave up waiting for them.
PortTurns& router_turns() {
  static PortTurns turns;
  return turns;
}

Task<std::shared_ptr<const Gateway>> search_gateway(std::chrono::milliseconds limit) {
  auto search = [limit] { return std::shared_ptr<const Gateway>(find_gateway(limit)); };
  auto found = co_await run_blocking_within(limit, std::move(search));
  co_return found ? std::move(*found) : nullptr;
}

// Takes a mapping back that nothing records, so that nothing could ever close it.
Task<void> take_back(std::shared_ptr<const Gateway> gateway, std::uint16_t port) {
  auto remove = [gateway, port] { delete_mapping(*gateway, port); };
  (void)co_await run_blocking_within(kRouterRequestLimit, std::move(remove));
}

// A removal in its turn: the search (unless the gateway is known), then the request, each within
// its own limit, so that the turn ends within them even when the router never answers.
Task<void> remove_in_turn(PortTurn turn, std::shared_ptr<const Gateway> gateway, std::uint16_t port) {
  co_await turn.wait();
  if (!gateway) gateway = co_await search_gateway(kUpnpRemoveSearchTimeout);
  if (gateway) co_await take_back(std::move(gateway), port);
}

struct OpenedMapping {
  std::shared_ptr<const Gateway> gateway;
  std::string outside_address;
};

// The search, the mapping and the outside address, each within its own limit: a slow router that
// answers every request gets through; one that does not answer a request fails with the text the
// client gives for a router that does not answer. Runs in `turn`.
Task<Result<OpenedMapping>> open_mapping(const PortTurn& turn, std::uint16_t port) {
  auto gateway = co_await search_gateway(kUpnpSearchTimeout);
  if (!gateway) co_return std::unexpected(std::string(kNoRouterText));
  const auto lan_ip = local_lan_ip();
  if (!lan_ip) co_return std::unexpected(std::string("Couldn't work out this PC's local IP address."));

  // Port 0 would ask the router for "any port", which is not what the server listens on.
  if (port == 0) co_return std::unexpected(refused_text(port, UPNPCOMMAND_INVALID_ARGS));
  auto add = [gateway, port, lan_ip = *lan_ip] {
    const std::string port_text = std::to_string(port);
    return UPNP_AddPortMapping(gateway->urls.controlURL, gateway->data.first.servicetype, port_text.c_str(),
                               port_text.c_str(), lan_ip.c_str(), std::string(kUpnpMappingDescription).c_str(), "TCP",
                               nullptr, "0");
  };
  // A mapping the router makes after the command gave up would have no record to close it by. It
  // is closed in a turn of its own, unless a newer request for the port has been asked for since:
  // that one decides, and a late removal would undo a newer run's mapping.
  auto close_late = [gateway, port, number = turn.number()](int added) {
    if (added != UPNPCOMMAND_SUCCESS) return;
    if (auto late = router_turns().line_up_if_latest(port, number))
      spawn(remove_in_turn(std::move(*late), gateway, port));
  };
  const auto added = co_await run_blocking_within(kRouterRequestLimit, std::move(add), std::move(close_late));
  if (!added) co_return std::unexpected(refused_text(port, UPNPCOMMAND_HTTP_ERROR));
  if (*added != UPNPCOMMAND_SUCCESS) co_return std::unexpected(refused_text(port, *added));

  auto read_address = [gateway] { return external_ip(*gateway); };
  auto outside = co_await run_blocking_within(kRouterRequestLimit, std::move(read_address));
  if (!outside || !*outside) {
    co_await take_back(gateway, port);
    co_return std::unexpected(public_ip_text(outside ? outside->error() : upnp_error_text(UPNPCOMMAND_HTTP_ERROR)));
  }
  co_return OpenedMapping{gateway, std::move(**outside)};
}

Task<std::optional<std::uint64_t>> run_of(Servers& servers, const std::string& id) {
  auto table = co_await servers.servers.lock();
  co_return table->run_of(id);
}

// False when the run's entry went away meanwhile. The address is kept in the same hold, so it never
// outlives the run.
Task<bool> record_upnp_port(App& app, Servers& servers, const std::string& id, std::uint64_t run, std::uint16_t port,
                            const Json& address) {
  auto table = co_await servers.servers.lock();
  ServerEntry* entry = table->entry_of_run(id, run);
  if (!entry) co_return false;
  entry->upnp_port = port;
  emit_shared_address(app, id, "upnp", address);
  co_return true;
}

Task<std::optional<std::uint16_t>> take_upnp_port(App& app, Servers& servers, const std::string& id) {
  auto table = co_await servers.servers.lock();
  const auto it = table->find(id);
  if (it == table->end()) co_return std::nullopt;
  auto port = std::exchange(it->second.upnp_port, std::nullopt);
  if (port) emit_shared_address(app, id, "upnp", nullptr);
  co_return port;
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

Task<CommandResult> server_upnp_start(App& app, Servers& servers, std::string id, std::uint16_t port) {
  const auto run = co_await run_of(servers, id);
  if (!run) co_return std::unexpected(std::string("Start the server first."));
  // One turn up to the record (or the taking back): a removal asked for meanwhile follows it.
  const PortTurn turn = router_turns().line_up(port);
  co_await turn.wait();
  auto opened = co_await open_mapping(turn, port);
  if (!opened) co_return std::unexpected(opened.error());
  const std::string& outside = opened->outside_address;
  ExternalAddress answer{outside + ":" + std::to_string(port), std::nullopt};
  if (is_private_outside_address(outside)) answer.warning = std::string(kPrivateOutsideAddressWarning);
  Json address = external_address_to_json(answer);
  if (!co_await record_upnp_port(app, servers, id, *run, port, address)) {
    // Stopped or killed meanwhile, perhaps started again: no release could see this mapping.
    co_await take_back(opened->gateway, port);
    co_return std::unexpected(std::string("The server stopped."));
  }
  co_return address;
}

Task<CommandResult> server_upnp_stop(App& app, Servers& servers, std::string id) {
  if (const auto port = co_await take_upnp_port(app, servers, id)) co_await upnp_remove_mapping(*port);
  co_return Json(nullptr);
}

Task<void> upnp_remove_mapping(std::uint16_t port) {
  PortTurn turn = router_turns().line_up(port);
  const auto place = turn.place();
  spawn(remove_in_turn(std::move(turn), nullptr, port));
  // Stop and kill wait this long; the removal goes on in its turn, ahead of any later request.
  (void)co_await wait_until_ended(place, kRemovalWait);
}

void set_upnp_search_settings(UpnpSearchSettings settings) {
  std::lock_guard lock(settings_mutex);
  search_settings = std::move(settings);
}

void add_upnp_commands(CommandTable& table, Servers& servers) {
  table["server_upnp_start"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    auto port = args.number<std::uint16_t>("port");
    if (!port) co_return std::unexpected(port.error());
    emit_share_pending(app, *id, "upnp");
    auto result = co_await server_upnp_start(app, servers, *id, *port);
    emit_share_settled(app, *id, result);
    co_return result;
  })};
  table["server_upnp_stop"] = {bind_to(servers, [](App& app, Servers& servers, Args args) -> Task<CommandResult> {
    auto id = args.text("id");
    if (!id) co_return std::unexpected(id.error());
    emit_share_pending(app, *id, "stop");
    auto result = co_await server_upnp_stop(app, servers, *id);
    emit_share_settled(app, *id, result);
    co_return result;
  })};
}

}  // namespace korvanta
