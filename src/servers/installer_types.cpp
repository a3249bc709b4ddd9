/*
 * Prepares the server types that need a tool before they can launch. Spigot is compiled by
 * BuildTools, Quilt is set up by its installer, and Forge and NeoForge share one installer path
 * through InstallerRun and install_with_installer. Each type checks the server folder for a launch
 * target left by an earlier run, runs its tool if none is found, and then checks again. The tool
 * runs in the background; a result or error comes back as a Task, and progress lines go to the
 * server's console. Blocking file-system work is moved off the task through run_blocking.
 */
#include "servers/installer_types.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/downloads.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/log_events.hpp"
#include "common/utf8.hpp"
#include "game/json_lookup.hpp"
#include "game/loader_builds.hpp"
#include "servers/server_status.hpp"
#include "servers/tool_run.hpp"

namespace korvanta {

namespace {

// A std::string copy of the game version, so it can be joined with other strings in jar names,
// Forge versions and tool arguments.
const std::string kVersion(kGameVersion);

using Kind = ServerLaunchTarget::Kind;

// Used both before a tool runs, so a later start skips the build, and after it, to confirm that
// the tool left the jar.
Task<std::optional<ServerLaunchTarget>> existing_jar(Path jar) {
  const bool present = co_await file_exists(jar);
  std::optional<ServerLaunchTarget> found;
  if (present) found = ServerLaunchTarget{Kind::Jar, std::move(jar)};
  co_return found;
}

// create_directories reports no error for a folder that already exists, so calling this again on
// each start is harmless; only a real failure becomes the error text.
Task<Result<>> create_folder(Path folder) {
  auto create = [folder = std::move(folder)]() -> Result<> {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error.message());
    return {};
  };
  auto created = co_await run_blocking(std::move(create));
  co_return created;
}

// Passes std::nullopt as the third argument of download_file; the result is only success or the
// download's error text.
Task<Result<>> download_tool(const ToolInstall& install, std::string url, Path dest) {
  // Progress of a large download shows in the server's console; named for g++ 12's co_await.
  LogSink progress = server_log_sink(install.app, install.server_id);
  auto done = co_await download_file(std::move(url), std::move(dest), std::nullopt, std::move(progress));
  co_return done;
}

// Runs the ToolInstall's Java with the given arguments in working_dir, for the server given by its
// id, and returns the process's result as it is.
Task<Result<>> run_java_tool(const ToolInstall& install, std::vector<std::string> args, Path working_dir) {
  auto done = co_await run_logged_process(install.app, install.server_id, install.java, std::move(args),
                                          std::move(working_dir));
  co_return done;
}

// What sets Forge and NeoForge apart.
struct InstallerRun {
  std::string library_dir;  // where the argument file lies, relative to the server folder
  // The start of the file name that the shim-jar fallback in find_launch_files looks for, e.g.
  // "forge".
  std::string shim_prefix;
  std::string installer_url;
  // The name that the "Downloading … installer" and "Installing …" console lines show.
  std::string label;
  // The error returned when neither the argument file nor a shim jar turns up after the installer
  // has run.
  std::string missing_text;
};

// Forge and NeoForge alike: the launch files of an earlier run, else the installer's.
Task<Result<ServerLaunchTarget>> install_with_installer(const ToolInstall& install, InstallerRun run) {
  // For a library_dir "libraries/net/neoforged/neoforge/V", this gives
  // "libraries/net/neoforged/neoforge/V/unix_args.txt", relative to the server folder.
  const std::string args_file = run.library_dir + "/" + std::string(kInstallerArgsFile);
  // Files left by an earlier install skip the download and the installer.
  if (auto found = co_await find_launch_files(install.server_dir, args_file, run.shim_prefix); found) co_return *found;
  if (auto ran = co_await run_installer(install, std::move(run.installer_url), std::move(run.label)); !ran)
    co_return std::unexpected(ran.error());
  // A second lookup after the installer has run; a missing result is reported with run's
  // missing_text rather than an installer error.
  if (auto found = co_await find_launch_files(install.server_dir, args_file, run.shim_prefix); found) co_return *found;
  co_return std::unexpected(std::move(run.missing_text));
}

}  // namespace

// Only the first entry of the list is read. A non-array, an empty array or an entry without a url
// string all give the same error text.
Result<std::string> quilt_installer_url(const Json& installers) {
  std::optional<std::string> url;
  if (installers.is_array() && !installers.empty()) url = json_string_at(installers.front(), "url");
  if (!url) return std::unexpected(std::string("Couldn't find the Quilt installer."));
  return *url;
}

// The joined "<version>-<build>" is used later in a folder path and in the download address, so
// the same joined string is what gets checked as a URL segment.
Result<std::string> forge_version_of(const Json& promotions) {
  const auto build = pick_forge_version(promotions);
  // The build names a folder and an address segment.
  if (!build || !is_url_segment(kVersion + "-" + *build))
    return std::unexpected(std::string("Forge has no build for this version yet."));
  return kVersion + "-" + *build;
}

// The URL-segment check is passed into the picker, which applies it to the versions it considers.
Result<std::string> neoforge_version_of(const Json& versions) {
  auto picked = pick_neoforge_version(versions, is_url_segment);
  if (!picked) return std::unexpected(std::string("NeoForge has no build for this version yet."));
  return std::move(*picked);
}

// The whole lookup runs on a blocking thread. The argument file is preferred; otherwise only the
// folder's direct entries are scanned, and the first shim jar met in iteration order wins. An
// error from exists or from the directory iteration counts as not found and does not throw.
Task<std::optional<ServerLaunchTarget>> find_launch_files(Path folder, std::string relative, std::string prefix) {
  auto find = [folder = std::move(folder), relative = std::move(relative),
               prefix = std::move(prefix)]() -> std::optional<ServerLaunchTarget> {
    std::error_code error;
    const Path args_file = folder / relative;
    if (std::filesystem::exists(args_file, error)) return ServerLaunchTarget{Kind::ArgsFile, args_file};
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      // Names that are not valid UTF-8 are converted lossily, so they can still be compared with
      // the prefix and the suffix.
      const std::string name = utf8_lossy(entries->path().filename().native());
      if (name.starts_with(prefix) && name.ends_with("-shim.jar")) return ServerLaunchTarget{Kind::Jar, entries->path()};
    }
    return std::nullopt;
  };
  auto found = co_await run_blocking(std::move(find));
  co_return found;
}

// Forge and NeoForge both use the same installer.jar path under .korvanta. The installer runs with
// --installServer and the server folder as its working directory, so its files land in that
// folder.
Task<Result<>> run_installer(const ToolInstall& install, std::string installer_url, std::string label) {
  const Path installer = install.server_dir / ".korvanta" / "installer.jar";
  emit_server_log(install.app, install.server_id, "[Korvanta] Downloading " + label + " installer...");
  // A failed download returns its error before Java is started.
  if (auto done = co_await download_tool(install, std::move(installer_url), installer); !done) co_return done;
  emit_server_log(install.app, install.server_id,
                  "[Korvanta] Installing " + label + ". This can take a few minutes...");
  std::vector<std::string> args{"-jar", child_path_argument(installer, install.server_dir), "--installServer"};
  co_return co_await run_java_tool(install, std::move(args), install.server_dir);
}

// The built jar is named spigot-<version>.jar in the server folder; if it is present, nothing is
// downloaded or built.
Task<Result<ServerLaunchTarget>> install_spigot(const ToolInstall& install) {
  const Path jar = install.server_dir / ("spigot-" + kVersion + ".jar");
  if (auto found = co_await existing_jar(jar); found) co_return *found;
  // The shared BuildTools folder lives in the app's data folder; an error finding that folder ends
  // the install with its text.
  auto data = app_data_dir(install.app);
  if (!data) co_return std::unexpected(data.error());
  const Path buildtools = *data / "buildtools";
  if (auto created = co_await create_folder(buildtools); !created) co_return std::unexpected(created.error());
  // Builds of several servers share the folder and its BuildTools.jar: one at a time.
  const auto folder_lock = path_lock(buildtools);
  // held lasts until the coroutine returns, so the download, the build and the final check all
  // happen under the lock.
  const auto held = co_await folder_lock->lock();

  emit_server_log(install.app, install.server_id, "[Korvanta] Downloading Spigot BuildTools...");
  // BuildTools.jar is downloaded again on every build, that is, whenever the server's jar is
  // missing.
  const std::string url = endpoint("spigot") + "/jenkins/job/BuildTools/lastSuccessfulBuild/artifact/target/BuildTools.jar";
  Path tool = buildtools / "BuildTools.jar";
  if (auto done = co_await download_tool(install, url, std::move(tool)); !done)
    co_return std::unexpected(done.error());
  emit_server_log(install.app, install.server_id,
                  "[Korvanta] Building Spigot from source. The first build takes 5-10 minutes...");
  // The build runs inside the shared folder, while --output-dir puts the jar straight into the
  // server folder, where existing_jar looks for it next.
  std::vector<std::string> args{"-jar",        "BuildTools.jar", "--rev", kVersion, "--compile", "SPIGOT",
                                "--output-dir", install.server_dir.native()};
  if (auto built = co_await run_java_tool(install, std::move(args), buildtools); !built)
    co_return std::unexpected(built.error());
  if (auto found = co_await existing_jar(jar); found) co_return *found;
  co_return std::unexpected(std::string("BuildTools finished but the Spigot jar is missing."));
}

Task<Result<ServerLaunchTarget>> install_quilt(const ToolInstall& install) {
  const Path jar = install.server_dir / "quilt-server-launch.jar";
  if (auto found = co_await existing_jar(jar); found) co_return *found;
  // The installer list is fetched only when quilt-server-launch.jar is missing;
  // quilt_installer_url takes its first entry.
  std::string list_url = endpoint("quilt_meta") + "/v3/versions/installer";
  auto installers = co_await get_json(std::move(list_url));
  if (!installers) co_return std::unexpected(installers.error());
  auto url = quilt_installer_url(*installers);
  if (!url) co_return std::unexpected(url.error());

  // A different file name from the Forge/NeoForge installer.jar in the same hidden folder.
  const Path installer = install.server_dir / ".korvanta" / "quilt-installer.jar";
  emit_server_log(install.app, install.server_id, "[Korvanta] Downloading Quilt installer...");
  if (auto done = co_await download_tool(install, std::move(*url), installer); !done)
    co_return std::unexpected(done.error());
  emit_server_log(install.app, install.server_id, "[Korvanta] Installing Quilt server...");
  // The install is told the game version and the server folder, and to download the server too; it
  // is expected to leave quilt-server-launch.jar there.
  std::vector<std::string> args{"-jar",           child_path_argument(installer, install.server_dir),
                                "install",        "server",
                                kVersion,         "--download-server",
                                "--install-dir=" + install.server_dir.native()};
  if (auto ran = co_await run_java_tool(install, std::move(args), install.server_dir); !ran)
    co_return std::unexpected(ran.error());
  if (auto found = co_await existing_jar(jar); found) co_return *found;
  co_return std::unexpected(std::string("Quilt installed but quilt-server-launch.jar is missing."));
}

Task<Result<ServerLaunchTarget>> install_forge(const ToolInstall& install) {
  // Fetched on every start: the launch files' folder is named after the current build.
  std::string promotions_url = endpoint("forge_files") + "/net/minecraftforge/forge/promotions_slim.json";
  auto promotions = co_await get_json(std::move(promotions_url));
  if (!promotions) co_return std::unexpected(promotions.error());
  auto version = forge_version_of(*promotions);
  if (!version) co_return std::unexpected(version.error());
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  std::string library_dir = "libraries/net/minecraftforge/forge/" + *version;
  std::string url = endpoint("forge_maven") + "/net/minecraftforge/forge/" + *version + "/forge-" + *version +
                    "-installer.jar";
  // The shim fallback matches files whose names start with "forge" and end with "-shim.jar".
  InstallerRun run{std::move(library_dir), "forge", std::move(url), "Forge " + *version,
                   "Forge installed but its launch files are missing."};
  co_return co_await install_with_installer(install, std::move(run));
}

// NeoForge's version list is fetched on each call, before any check for files from an earlier
// install.
Task<Result<ServerLaunchTarget>> install_neoforge(const ToolInstall& install) {
  std::string versions_url = endpoint("neoforge_maven") + "/api/maven/versions/releases/net/neoforged/neoforge";
  auto versions = co_await get_json(std::move(versions_url));
  if (!versions) co_return std::unexpected(versions.error());
  auto version = neoforge_version_of(*versions);
  if (!version) co_return std::unexpected(version.error());
  // The launch files are looked for under this folder, named after the picked version.
  std::string library_dir = "libraries/net/neoforged/neoforge/" + *version;
  std::string url = endpoint("neoforge_maven") + "/releases/net/neoforged/neoforge/" + *version + "/neoforge-" +
                    *version + "-installer.jar";
  InstallerRun run{std::move(library_dir), "neoforge", std::move(url), "NeoForge " + *version,
                   "NeoForge installed but its launch files are missing."};
  co_return co_await install_with_installer(install, std::move(run));
}

}  // namespace korvanta
