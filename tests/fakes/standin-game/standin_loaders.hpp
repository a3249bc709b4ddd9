#pragma once
// Serves the mod loader services for the stand-in game: Fabric and Quilt loader lists and profiles
// (their libraries from the fake Maven repositories), and the stand-in installer for the Forge and
// NeoForge versions that the default routes name (it installs the client, and the server too).

#include <cstddef>
#include <string>

#include "fakes/fake_services.hpp"

namespace korvanta::fakes {

struct StandinLoader {
  std::string version;          // the loader version the launcher should pick
  std::string profile_id;       // the id of the profile it ends up with
  std::string service;          // Fabric, Quilt: the Maven service of its libraries; Forge, NeoForge: of the installer
  std::string installer_route;  // Forge, NeoForge only
  std::size_t library_count = 0;  // Fabric, Quilt only
};

struct StandinLoaders {
  StandinLoader fabric;
  StandinLoader quilt;
  StandinLoader forge;
  StandinLoader neoforge;
};

StandinLoaders serve_standin_loaders(FakeServices& fakes);

// What the stand-in installer does when it runs.
struct InstallerScript {
  std::string profile_id;
  int exit_code = 0;
  bool write_profile = true;
  bool profile_in_array = false;  // the profile it writes is a JSON array holding the object
  int sleep_ms = 0;  // before it writes anything
  std::string jar;   // the installer jar; empty: the client-only stand-in
};

// The stand-in installer jar with its script in front of it.
Reply standin_installer(const InstallerScript& script);

}  // namespace korvanta::fakes
