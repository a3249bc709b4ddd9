// The fake world as a program, for manual runs, the real-window journeys and benchmarks: prints the
// two environment variables that point the launcher at it and, last, its origin; then serves until
// stdin closes.

#include <iostream>
#include <string>

#include "fakes/world/world.hpp"

int main() {
  korvanta::fakes::FakeWorld world;
  std::cout << "KORVANTA_ENDPOINTS=" << world.endpoints_file().string() << "\n"
            << "KORVANTA_CA_FILE=" << world.ca_file().string() << "\n"
            << "tunnel relay 127.0.0.1:" << world.relay_port() << "\n"
            << "router search socket " << world.router_socket() << "\n"
            << "game access token " << world.game_access_token() << "\n"
            << "origin " << world.origin() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
