/*
 * Fakes a UPnP internet gateway on loopback with two threads. An httplib thread serves the
 * description at /rootDesc.xml and treats every POST as a WANIPConnection SOAP action. A second
 * thread answers SSDP searches on a Unix socket in a temporary folder, handing out the description
 * URL. Everything the test sets (device kind, stalls, delays, refusals, hooks) and everything
 * recorded (actions, port mappings) lives in Impl under one mutex, taken by both server threads
 * and the test thread. Stalled requests hold their HTTP worker until release_stalled(), which the
 * destructor calls first so the threads can be joined.
 */
#include "fake_igd.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <httplib.h>

namespace korvanta::fakes {

namespace {

constexpr std::string_view kIpConnection = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr std::string_view kGatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr std::string_view kUuid = "uuid:6b0c7c1e-4f5a-4d2b-9a61-0000000000a1";

// WANIPConnection sits in the innermost WANConnectionDevice with control URL /ctl/IPConn, though
// handle_control takes a POST on any path.
std::string gateway_description() {
  return std::string(R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>)") + std::string(kGatewayType) + R"(</deviceType>
<friendlyName>Test gateway</friendlyName>
<manufacturer>Test</manufacturer>
<modelName>Test gateway</modelName>
<UDN>)" + std::string(kUuid) + R"(</UDN>
<deviceList>
<device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<friendlyName>WAN device</friendlyName>
<UDN>uuid:6b0c7c1e-4f5a-4d2b-9a61-0000000000a2</UDN>
<serviceList>
<service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<SCPDURL>/WANCfg.xml</SCPDURL>
<controlURL>/ctl/CmnIfCfg</controlURL>
<eventSubURL>/evt/CmnIfCfg</eventSubURL>
</service>
</serviceList>
<deviceList>
<device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<friendlyName>WAN connection</friendlyName>
<UDN>uuid:6b0c7c1e-4f5a-4d2b-9a61-0000000000a3</UDN>
<serviceList>
<service>
<serviceType>)" + std::string(kIpConnection) + R"(</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<SCPDURL>/WANIPCn.xml</SCPDURL>
<controlURL>/ctl/IPConn</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL>
</service>
</serviceList>
</device>
</deviceList>
</device>
</deviceList>
</device>
</root>
)";
}

// A description with no WAN service at all.
std::string media_server_description() {
  return R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
<friendlyName>Living room media</friendlyName>
<UDN>uuid:6b0c7c1e-4f5a-4d2b-9a61-0000000000b1</UDN>
<serviceList>
<service>
<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>
<SCPDURL>/ContentDir.xml</SCPDURL>
<controlURL>/ctl/ContentDir</controlURL>
<eventSubURL>/evt/ContentDir</eventSubURL>
</service>
</serviceList>
</device>
</root>
)";
}

std::string envelope(const std::string& body) {
  return R"(<?xml version="1.0"?>)"
         R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )"
         R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>)" +
         body + "</s:Body></s:Envelope>";
}

// The response element is the action name plus "Response" in the WANIPConnection namespace, for
// example GetExternalIPAddressResponse wrapping the given fields.
std::string action_response(const std::string& action, const std::string& fields) {
  return envelope("<u:" + action + "Response xmlns:u=\"" + std::string(kIpConnection) + "\">" + fields + "</u:" +
                  action + "Response>");
}

// A UPnP error wrapped as a SOAP Fault; answer() sends it with HTTP status 500.
std::string upnp_fault(int code, const std::string& description) {
  return envelope(
      "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
      "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
      std::to_string(code) + "</errorCode><errorDescription>" + description +
      "</errorDescription></UPnPError></detail></s:Fault>");
}

// The SSDP daemon's length prefix: seven bits a byte, most significant first, high bit = more.
void append_length(std::string& out, std::size_t n) {
  // Worked for n = 300: the last byte is 300 & 0x7f = 44, then n becomes 2 and 0x82 goes in front,
  // giving 0x82 0x2C. Any n below 128 takes one byte.
  std::string bytes(1, static_cast<char>(n & 0x7f));
  for (n >>= 7; n > 0; n >>= 7) bytes.insert(bytes.begin(), static_cast<char>((n & 0x7f) | 0x80));
  out += bytes;
}

// Decodes a length in the same encoding starting at `at`, then takes that many bytes and moves
// `at` past them. It returns nullopt when the input ends inside the length or inside the text.
std::optional<std::string> read_length_prefixed(std::string_view in, std::size_t& at) {
  std::size_t n = 0;
  while (at < in.size()) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n = (n << 7) | (byte & 0x7f);
    if (!(byte & 0x80)) {
      // For 0x82 0x2C, n = (2 << 7) | 44 = 300, and those 300 bytes must all be present.
      if (at + n > in.size()) return std::nullopt;
      std::string text(in.substr(at, n));
      at += n;
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace

struct FakeIgd::Impl {
  httplib::Server http;
  std::thread http_thread;
  int port = 0;

  std::filesystem::path folder;
  int ssdp_listener = -1;
  // Set by close_ssdp. serve_ssdp sees it between polls, each lasting at most 50 ms.
  std::atomic<bool> ssdp_stop{false};
  std::atomic<int> ssdp_requests{0};
  std::thread ssdp_thread;

  mutable std::mutex mutex;
  std::condition_variable stalls_released;
  Device device = Device::gateway;
  bool answers_every_search = false;
  std::map<std::string, Stall> stalls;
  // Once set it is never cleared, so later requests for a stalled action are answered at once.
  bool released = false;
  std::string external_ip = "203.0.113.7";
  std::chrono::milliseconds answer_delay{0};
  // Refusals are never removed, so every later call of the action fails, not only the next one.
  std::map<std::string, std::pair<int, std::string>> refusals;
  // Each hook runs at most once, because handle_control swaps in an empty function when it takes
  // it.
  std::map<std::string, std::function<void()>> hooks;
  // Stalled actions are recorded before they wait; all other actions are recorded inside answer().
  std::vector<IgdAction> actions;
  // A second AddPortMapping for the same external port replaces the first.
  std::map<std::string, IgdAction> mappings;  // by external port

  // The delay is copied under the lock and slept outside it, so a slow answer does not block
  // setters or other handlers.
  void take_time() const {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex);
      delay = answer_delay;
    }
    std::this_thread::sleep_for(delay);
  }

  std::string description_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/rootDesc.xml"; }

  // "upnp:rootdevice" is always answered, each device kind answers its own types, and garbage
  // answers nothing else.
  bool answers(const std::string& type) const {
    std::lock_guard lock(mutex);
    if (answers_every_search || type == "upnp:rootdevice") return true;
    switch (device) {
      case Device::gateway:
        return type == kGatewayType || type == kIpConnection;
      case Device::media_server:
        return type == "urn:schemas-upnp-org:device:MediaServer:1";
      case Device::garbage:
        break;
    }
    return false;
  }

  // Garbage gets an HTML page that is not a UPnP description at all.
  std::string description() const {
    std::lock_guard lock(mutex);
    switch (device) {
      case Device::gateway:
        return gateway_description();
      case Device::media_server:
        return media_server_description();
      case Device::garbage:
        break;
    }
    return "<html><body>Printer status: ready</body></html>";
  }

  // Waits, bounded, until the stalls are released; true when they were within `limit`.
  bool wait_for_release(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return stalls_released.wait_for(lock, limit, [&] { return released; });
  }

  // A real daemon answers a search type with the devices and services that announced it.
  std::string ssdp_answer(const std::string& request) {
    // A request is a command byte of 1 or 3 followed by a length-prefixed search type. Any other
    // command, a broken type or a type not answered gets a single zero byte.
    if (request.empty() || (request[0] != 1 && request[0] != 3)) return std::string(1, '\0');
    std::size_t at = 1;
    const auto type = read_length_prefixed(request, at);
    if (!type) return std::string(1, '\0');
    if (!answers(*type)) return std::string(1, '\0');
    // A hit is byte 1 followed by three length-prefixed fields: the description URL, the search
    // type, and a USN made of the device UUID, "::" and the type.
    std::string out(1, '\1');
    const std::string url = description_url();
    const std::string usn = std::string(kUuid) + "::" + *type;
    for (const std::string* field : {&url, &*type, &usn}) {
      append_length(out, field->size());
      out += *field;
    }
    return out;
  }

  void serve_ssdp() {
    // The 50 ms poll timeout lets the loop notice ssdp_stop without needing a wakeup.
    while (!ssdp_stop) {
      pollfd ready{ssdp_listener, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept(ssdp_listener, nullptr, nullptr);
      if (client < 0) continue;
      // The count happens at accept, so a client that never writes still counts as a search.
      ++ssdp_requests;
      char buffer[512];
      pollfd readable{client, POLLIN, 0};
      // Only one read of at most 512 bytes within 2 s is made, so a request split across reads
      // gets no answer.
      if (::poll(&readable, 1, 2000) > 0) {
        const auto n = ::read(client, buffer, sizeof buffer);
        if (n > 0) {
          const std::string answer = ssdp_answer(std::string(buffer, static_cast<std::size_t>(n)));
          (void)::write(client, answer.data(), answer.size());
        }
      }
      ::close(client);
    }
  }

  // The action name is the text after '#' in the SOAPAction header, with trailing quotes stripped.
  // A header with no '#' leaves the name empty.
  void handle_control(const httplib::Request& request, httplib::Response& response) {
    const std::string soap_action = request.get_header_value("SOAPAction");
    const auto hash = soap_action.find('#');
    IgdAction action;
    if (hash != std::string::npos) action.name = soap_action.substr(hash + 1);
    while (!action.name.empty() && action.name.back() == '"') action.name.pop_back();
    // Each <NewX>value</NewX> element of the body becomes an argument. The backreference makes the
    // closing tag match the opening one, and a value containing '<' is not picked up.
    static const std::regex argument(R"(<(New[A-Za-z]+)>([^<]*)</\1>)");
    for (std::sregex_iterator it(request.body.begin(), request.body.end(), argument), end; it != end; ++it)
      action.args[(*it)[1]] = (*it)[2];

    std::function<void()> hook;
    std::optional<Stall> stall;
    {
      std::lock_guard lock(mutex);
      if (const auto found = hooks.find(action.name); found != hooks.end()) hook = std::exchange(found->second, {});
      if (const auto found = stalls.find(action.name); found != stalls.end() && !released) stall = found->second;
      // Recorded now, before any waiting, so answer() is told not to record it a second time.
      if (stall) actions.push_back(action);
    }
    if (hook) hook();
    // A silent stall blocks this worker for up to 60 s or until release, then answers normally.
    if (stall == Stall::silent) wait_for_release(std::chrono::seconds(60));
    answer(action, response, !stall);
    if (stall == Stall::trickle) trickle(response);
  }

  // Sends the answer already made one byte a second until released.
  void trickle(httplib::Response& response) {
    // The body moves into a shared_ptr kept by the content provider. The Content-Type header is
    // erased because set_content_provider sets it again from `type`.
    auto body = std::make_shared<std::string>(std::exchange(response.body, {}));
    const std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    response.set_content_provider(
        body->size(), type,
        [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // Each call waits up to 1 s. If the stall is released meanwhile, the rest is written at
          // once; otherwise one byte goes out, so an unreleased 300-byte answer takes about 300 s.
          const bool in_full = wait_for_release(std::chrono::seconds(1));
          return sink.write(body->data() + offset, in_full ? body->size() - offset : 1);
        });
  }

  // Holds the lock for its whole run. A refusal is checked first; GetStatusInfo and
  // GetExternalIPAddress answer fixed fields, and the two mapping actions change `mappings`.
  void answer(const IgdAction& received, httplib::Response& response, bool record) {
    IgdAction action = received;
    std::lock_guard lock(mutex);
    if (record) actions.push_back(action);
    const auto reply_fault = [&](int code, const std::string& description) {
      response.status = 500;
      response.set_content(upnp_fault(code, description), "text/xml; charset=\"utf-8\"");
    };
    // A refusal applies even to actions the fake otherwise handles, and the refused action has
    // already been recorded.
    if (const auto refusal = refusals.find(action.name); refusal != refusals.end())
      return reply_fault(refusal->second.first, refusal->second.second);

    std::string fields;
    if (action.name == "GetStatusInfo") {
      fields = "<NewConnectionStatus>Connected</NewConnectionStatus>"
               "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError><NewUptime>4242</NewUptime>";
    } else if (action.name == "GetExternalIPAddress") {
      fields = "<NewExternalIPAddress>" + external_ip + "</NewExternalIPAddress>";
    } else if (action.name == "AddPortMapping") {
      // Keyed by the NewExternalPort text exactly as sent. The fields stay empty, so the answer is
      // a bare AddPortMappingResponse.
      mappings[action.args["NewExternalPort"]] = action;
    } else if (action.name == "DeletePortMapping") {
      // A second delete of the same port fails with 714, because the first delete already erased
      // it.
      if (mappings.erase(action.args["NewExternalPort"]) == 0) return reply_fault(714, "NoSuchEntryInArray");
    } else {
      // Any other name gets 401, including the empty name that comes from a missing SOAPAction.
      return reply_fault(401, "Invalid Action");
    }
    response.set_content(action_response(action.name, fields), "text/xml; charset=\"utf-8\"");
  }

  // Runs from stop_answering_search and again from the destructor; the joinable check and the -1
  // reset turn the second run into a no-op.
  void close_ssdp() {
    ssdp_stop = true;
    if (ssdp_thread.joinable()) ssdp_thread.join();
    // The thread is joined before the descriptor is closed, so it never polls a closed descriptor.
    if (ssdp_listener >= 0) ::close(ssdp_listener);
    ssdp_listener = -1;
    std::error_code ignored;
    std::filesystem::remove(folder / "ssdp.sock", ignored);
  }
};

// HTTP is started before SSDP so that description_url() has a port before searches are answered.
// The handlers capture impl by reference, which stays valid because Impl lives on the heap.
FakeIgd::FakeIgd() : impl_(std::make_unique<Impl>()) {
  auto& impl = *impl_;
  impl.http.Get("/rootDesc.xml", [&impl](const httplib::Request&, httplib::Response& response) {
    impl.take_time();
    response.set_content(impl.description(), "text/xml; charset=\"utf-8\"");
  });
  impl.http.Post(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.take_time();
    impl.handle_control(request, response);
  });
  // The port the system chose; a value of 0 or less means the bind failed.
  impl.port = impl.http.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) throw std::runtime_error("fake gateway: cannot listen on 127.0.0.1");
  impl.http_thread = std::thread([&impl] { impl.http.listen_after_bind(); });
  // Waits up to about 5 s in 1 ms steps for the listener to run, and carries on even if it never
  // does.
  for (int waited = 0; !impl.http.is_running() && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // mkdtemp rewrites the trailing XXXXXX in place, which is why the path is a mutable string.
  std::string folder = (std::filesystem::temp_directory_path() / "korvanta-igd-XXXXXX").string();
  if (!::mkdtemp(folder.data())) throw std::runtime_error("fake gateway: cannot make a folder");
  impl.folder = folder;
  const std::string socket_path = (impl.folder / "ssdp.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed sun_path must keep room for a terminating zero after the path, hence >= rather than
  // >.
  if (socket_path.size() >= sizeof address.sun_path) throw std::runtime_error("fake gateway: socket path too long");
  socket_path.copy(address.sun_path, socket_path.size());
  impl.ssdp_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl.ssdp_listener < 0 || ::bind(impl.ssdp_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl.ssdp_listener, 16) != 0)
    throw std::runtime_error("fake gateway: cannot listen on " + socket_path);
  impl.ssdp_thread = std::thread([&impl] { impl.serve_ssdp(); });
}

// Stalls are released first so that workers waiting or trickling can finish; only then are both
// servers stopped and the temporary folder removed.
FakeIgd::~FakeIgd() {
  release_stalled();
  impl_->close_ssdp();
  impl_->http.stop();
  if (impl_->http_thread.joinable()) impl_->http_thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(impl_->folder, ignored);
}

std::string FakeIgd::ssdp_daemon_socket() const { return (impl_->folder / "ssdp.sock").string(); }

void FakeIgd::stop_answering_search() { impl_->close_ssdp(); }

int FakeIgd::searches() const { return impl_->ssdp_requests; }

void FakeIgd::describe_as(Device device, bool answers_every_search) {
  std::lock_guard lock(impl_->mutex);
  impl_->device = device;
  impl_->answers_every_search = answers_every_search;
}

void FakeIgd::stall(std::string action, Stall how) {
  std::lock_guard lock(impl_->mutex);
  impl_->stalls[std::move(action)] = how;
}

void FakeIgd::release_stalled() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->stalls_released.notify_all();
}

void FakeIgd::answer_after(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer_delay = delay;
}

void FakeIgd::set_external_ip(std::string address) {
  std::lock_guard lock(impl_->mutex);
  impl_->external_ip = std::move(address);
}

void FakeIgd::refuse(std::string action, int code, std::string description) {
  std::lock_guard lock(impl_->mutex);
  impl_->refusals[std::move(action)] = {code, std::move(description)};
}

void FakeIgd::before_answering(std::string action, std::function<void()> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->hooks[std::move(action)] = std::move(hook);
}

// An empty name returns every recorded action; otherwise only actions of that name are returned,
// in recorded order.
std::vector<IgdAction> FakeIgd::actions(std::string_view name) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<IgdAction> found;
  for (const auto& action : impl_->actions)
    if (name.empty() || action.name == name) found.push_back(action);
  return found;
}

// Ports come out in the map's string order, so "25565" comes before "8080".
std::vector<std::string> FakeIgd::open_ports() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> ports;
  for (const auto& [port, mapping] : impl_->mappings) ports.push_back(port);
  return ports;
}

}  // namespace korvanta::fakes
