#pragma once
// A home router for UPnP tests, on loopback only: the WANIPConnection control point over plain HTTP
// (the description document and the SOAP actions in the IGD standard's shapes) and, for the
// gateway search, a local SSDP daemon's Unix socket that names it. It records every SOAP action,
// keeps the mappings it accepted and can refuse an action with a UPnP error. It can also play a
// device that is no router, and a router that answers an action late or never.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::fakes {

struct IgdAction {
  std::string name;                           // "AddPortMapping", ...
  std::map<std::string, std::string> args;    // "NewExternalPort" -> "25565", ...
};

class FakeIgd {
 public:
  FakeIgd();
  ~FakeIgd();
  FakeIgd(const FakeIgd&) = delete;
  FakeIgd& operator=(const FakeIgd&) = delete;

  // The socket path to search through; the gateway answers there until stop_answering_search().
  std::string ssdp_daemon_socket() const;
  void stop_answering_search();
  // How many times the search asked the daemon socket.
  int searches() const;

  // What answers the search, and with which description. Any device answers "upnp:rootdevice" and
  // its own types; `answers_every_search` makes it answer every type asked, as some devices wrongly
  // do. Whatever the description says, every path takes SOAP actions as the gateway would.
  enum class Device { gateway, media_server, garbage };
  void describe_as(Device device, bool answers_every_search = false);

  // Requests for `action` are recorded and then answered never (silent: the connection is held)
  // or one byte a second (trickle), until release_stalled() or the fake's end; then at once.
  enum class Stall { silent, trickle };
  void stall(std::string action, Stall how);
  void release_stalled();

  // Every request (the description and each action) is answered only after `delay`, as a slow
  // router that still answers everything does.
  void answer_after(std::chrono::milliseconds delay);

  // What GetExternalIPAddress answers; "203.0.113.7" at first.
  void set_external_ip(std::string address);
  // The next calls of `action` fail with this UPnP error.
  void refuse(std::string action, int code, std::string description);
  // Runs `hook` when `action` arrives, before it is answered: a slow router doing something meanwhile.
  void before_answering(std::string action, std::function<void()> hook);

  std::vector<IgdAction> actions(std::string_view name = {}) const;
  // External ports of the TCP mappings now open.
  std::vector<std::string> open_ports() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvanta::fakes
