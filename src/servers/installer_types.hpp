#pragma once
// Server types that are not one published jar: Spigot is compiled by BuildTools, Quilt, Forge and
// NeoForge are set up by their installers. Each looks for an earlier result in the server folder
// first and runs its tool only when there is none.

#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "servers/server_software.hpp"

namespace korvanta {

// The Java argument file that Forge and NeoForge installers leave for this platform.
inline constexpr std::string_view kInstallerArgsFile = "unix_args.txt";

// What an installer-based type needs: where to install and the Java that runs the tools.
struct ToolInstall {
  App& app;
  std::string server_id;
  Path server_dir;
  std::string java;
};

// Readers of the services' answers; each failure is the text the user sees.
Result<std::string> quilt_installer_url(const Json& installers);
// "26.3-<build>" from Forge's promotions: the recommended build, else the latest.
Result<std::string> forge_version_of(const Json& promotions);
// The last release in NeoForge's list that starts with "26.3.".
Result<std::string> neoforge_version_of(const Json& versions);

// The argument file at `relative` in the folder, else the first "<prefix>…-shim.jar" directly in it.
Task<std::optional<ServerLaunchTarget>> find_launch_files(Path folder, std::string relative, std::string prefix);

// Downloads a Forge or NeoForge installer into the hidden folder and runs it on the server folder.
Task<Result<>> run_installer(const ToolInstall& install, std::string installer_url, std::string label);

Task<Result<ServerLaunchTarget>> install_spigot(const ToolInstall& install);
Task<Result<ServerLaunchTarget>> install_quilt(const ToolInstall& install);
Task<Result<ServerLaunchTarget>> install_forge(const ToolInstall& install);
Task<Result<ServerLaunchTarget>> install_neoforge(const ToolInstall& install);

}  // namespace korvanta
