// The fake outside services as a program, for manual runs and benchmarks: prints where it listens
// and the two environment variables that point the launcher at it, then serves until stdin closes.

#include <iostream>
#include <string>

#include "fake_services.hpp"

int main() {
  korvanta::fakes::FakeServices fakes;
  std::cout << "KORVANTA_ENDPOINTS=" << fakes.write_endpoints_file().string() << "\n"
            << "KORVANTA_CA_FILE=" << fakes.ca_file().string() << "\n"
            << "origin " << fakes.origin() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
