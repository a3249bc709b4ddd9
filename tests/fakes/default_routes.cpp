/*
 * Installs the default routes: Mojang, then server software, then installer routes.
 */
#include "default_routes.hpp"

namespace korvanta::fakes {

void install_default_routes(FakeServices& fakes) {
  add_mojang_routes(fakes);
  add_server_software_routes(fakes);
  add_installer_routes(fakes);
}

}  // namespace korvanta::fakes
