#pragma once
// Every outside service the launcher uses, on loopback, so that the real program can go through
// every journey on a machine without network: the HTTPS fake with the sign-in chain, the stand-in
// game with its Java runtime and mod loaders, content to browse, every server type's software,
// plus the home router (UPnP) and the tunnel relay.

#include <filesystem>
#include <string>

#include "fakes/account_services.hpp"
#include "fakes/fake_igd.hpp"
#include "fakes/fake_relay.hpp"
#include "fakes/fake_services.hpp"

namespace korvanta::fakes {

class FakeWorld {
 public:
  FakeWorld();

  // What KORVANTA_ENDPOINTS and KORVANTA_CA_FILE name to point the launcher here.
  const std::filesystem::path& endpoints_file() const { return endpoints_file_; }
  const std::filesystem::path& ca_file() const { return services_.ca_file(); }
  std::string origin() const { return services_.origin(); }
  // The game access token the sign-in hands out, new for every world.
  const std::string& game_access_token() const { return accounts_.game_access_token; }
  std::uint16_t relay_port() const { return relay_.control_port(); }
  std::string router_socket() const { return router_.ssdp_daemon_socket(); }

 private:
  FakeServices services_;
  AccountServices accounts_;
  FakeIgd router_;
  FakeRelay relay_;
  std::filesystem::path endpoints_file_;
};

}  // namespace korvanta::fakes
