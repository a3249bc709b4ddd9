#pragma once
// The routes every fake starts with (and gets back on reset()), one function per service.

#include <memory>
#include <string>

namespace korvanta::fakes {

class FakeServices;

void install_default_routes(FakeServices& fakes);

// The version manifest, the 26.2 version file and a "26.3" derived from it (mojang_routes.cpp).
void add_mojang_routes(FakeServices& fakes);

// The server software services, every download the stand-in server jar (server_software_routes.cpp).
void add_server_software_routes(FakeServices& fakes);
const std::shared_ptr<const std::string>& standin_server_jar();

// The tools of the installer-based server types, each a stand-in jar (installer_routes.cpp).
void add_installer_routes(FakeServices& fakes);
// "buildtools", "quilt", "forge" or "neoforge".
const std::shared_ptr<const std::string>& standin_tool_jar(const std::string& tool);

}  // namespace korvanta::fakes
