#include "game/mod_loaders.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>


#include "common/downloads.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/json_read.hpp"
#include "common/log_events.hpp"
#include "common/process.hpp"
#include "game/game_status.hpp"
#include "game/json_lookup.hpp"
#include "game/launch_job.hpp"
#include "common/text_files.hpp"

namespace korvanta {

namespace {

// A metadata service that publishes ready profiles.
struct MetadataService {
  std::string_view name;
  std::string_view endpoint;
  std::string_view loader_path;  // followed by the game version
  bool prefer_stable;
};

constexpr MetadataService kFabric{"Fabric", "fabric_meta", "/v2/versions/loader/", true};
constexpr MetadataService kQuilt{"Quilt", "quilt_meta", "/v3/versions/loader/", false};

// A Forge or NeoForge version to install: the id of the profile its installer writes and where the
// installer is.
struct InstallerRelease {
  std::string profile_id;
  std::string installer_url;
};

std::string game_version() { return std::string(kGameVersion); }

bool is_plain_version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '+' || c == '_';
}

Result<> check_loader_version(std::string_view loader_name, const std::string& version) {
  if (is_plain_version(version)) return {};
  return std::unexpected(std::string(loader_name) + " names a loader version that cannot be used: " + version);
}

Task<Result<Json>> fetch_loader_profile(const MetadataService& service) {
  const std::string list_url = endpoint(service.endpoint) + std::string(service.loader_path) + game_version();
  auto list = co_await get_json(list_url);
  if (!list) co_return std::unexpected(list.error());
  const auto version = pick_loader_version(*list, service.prefer_stable);
  if (!version) co_return std::unexpected(std::string(service.name) + " has no loader for " + game_version() + " yet.");
  if (auto checked = check_loader_version(service.name, *version); !checked) co_return std::unexpected(checked.error());
  const std::string profile_url = list_url + "/" + *version + "/profile/json";
  auto profile = co_await get_json(profile_url);
  if (profile && !profile->is_object())
    co_return std::unexpected(std::string(service.name) + " sent a loader profile that is not a JSON object.");
  co_return profile;
}

Task<Result<InstallerRelease>> forge_loader_version() {
  const std::string promotions_url = endpoint("forge_files") + "/net/minecraftforge/forge/promotions_slim.json";
  auto promotions = co_await get_json(promotions_url);
  if (!promotions) co_return std::unexpected(promotions.error());
  const auto promoted = pick_forge_version(*promotions);
  if (!promoted) co_return std::unexpected("Forge has no build for " + game_version() + " yet.");
  if (auto checked = check_loader_version("Forge", *promoted); !checked) co_return std::unexpected(checked.error());
  const std::string full = game_version() + "-" + *promoted;
  co_return InstallerRelease{
      .profile_id = game_version() + "-forge-" + *promoted,
      .installer_url =
          endpoint("forge_maven") + "/net/minecraftforge/forge/" + full + "/forge-" + full + "-installer.jar",
  };
}

Task<Result<InstallerRelease>> neoforge_loader_version() {
  const std::string list_url = endpoint("neoforge_maven") + "/api/maven/versions/releases/net/neoforged/neoforge";
  auto list = co_await get_json(list_url);
  if (!list) co_return std::unexpected(list.error());
  const auto version = pick_neoforge_version(*list);
  if (!version) co_return std::unexpected("NeoForge has no build for " + game_version() + " yet.");
  if (auto checked = check_loader_version("NeoForge", *version); !checked) co_return std::unexpected(checked.error());
  co_return InstallerRelease{
      .profile_id = "neoforge-" + *version,
      .installer_url = endpoint("neoforge_maven") + "/releases/net/neoforged/neoforge/" + *version + "/neoforge-" +
                       *version + "-installer.jar",
  };
}

// The installers refuse to run without a launcher profile file. Created exclusively, so a file
// that exists (or appears meanwhile) is never changed.
Result<> write_launcher_profiles_stub(const Path& minecraft) {
  const Path file = minecraft / "launcher_profiles.json";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(std::system_category().message(errno));
  }
  constexpr std::string_view stub = R"({"profiles":{}})";
  const ssize_t written = ::write(fd, stub.data(), stub.size());
  const int write_error = written < 0 ? errno : EIO;
  ::close(fd);
  if (written != static_cast<ssize_t>(stub.size())) return std::unexpected(std::system_category().message(write_error));
  return {};
}

// Runs the installer in client mode; its output goes to the instance's console, all of it before
// the outcome is known.
Task<Result<>> run_installer(const LoaderContext& context, const Path& installer) {
  const ProcessSpec spec{
      .program = context.java_path,
      .args = {"-jar", child_path_argument(installer, context.minecraft), "--installClient",
               context.minecraft.native()},
      .working_dir = context.minecraft,
  };
  auto process = start_process(spec);
  if (!process) co_return std::unexpected("Couldn't start the installer: " + process.error());
  const LineHandler to_console = [&context](std::string line) {
    emit_game_log(context.app, context.instance_id, std::move(line));
  };
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice. Nothing the
  // installer started outlives it.
  auto run = wait_with_output(**process, context.app, to_console);
  const std::uint32_t code = co_await std::move(run);
  if (code != 0) co_return std::unexpected("The installer failed (" + exit_status_text(code) + "). See the Logs tab.");
  co_return Result<>{};
}

Task<Result<>> download_and_run_installer(const LoaderContext& context, const std::string& loader,
                                          const InstallerRelease& release, const Path& installer) {
  if (auto created = create_folder(context.minecraft); !created) co_return std::unexpected(created.error());
  if (auto stub = write_launcher_profiles_stub(context.minecraft); !stub) co_return std::unexpected(stub.error());

  emit_game_log(context.app, context.instance_id, "[Korvanta] Downloading " + loader + " installer...");
  const LogSink console = game_log_sink(context.app, context.instance_id);
  const std::optional<std::string> no_checksum;  // the services publish none beside their version lists
  auto downloaded = co_await download_file(release.installer_url, installer, no_checksum, console);
  if (!downloaded) co_return std::unexpected(downloaded.error());

  emit_game_preparing(context.app, context.instance_id,
                      std::string("Installing ") + (loader == "forge" ? "Forge" : "NeoForge"));
  co_return co_await run_installer(context, installer);
}

// A profile is a JSON object; anything else in its place (an installer cut short, a hand edit) is
// no profile at all and counts as a file that could not be read, never as a loader to launch.
Task<Result<Json>> read_installed_profile(const std::string& loader, const std::string& profile_id, Path profile_file) {
  const std::string unreadable = "The " + loader + " installer finished but " + profile_id + ".json is missing.";
  auto text = co_await read_text_file(std::move(profile_file));
  if (!text || !*text) co_return std::unexpected(unreadable);
  auto profile = parse_json_text(**text);
  if (!profile) co_return std::unexpected(profile.error());
  if (!profile->is_object()) co_return std::unexpected(unreadable);
  co_return std::move(*profile);
}

// The profile file is the marker of an installed version: when it can be read as a profile the
// installer does not run. One that cannot (an installer cut short, a hand edit) marks nothing, so
// the installer writes it anew instead of every launch failing on it.
Task<Result<Json>> install_loader_profile(const LoaderContext& context, const std::string& loader,
                                          const InstallerRelease& release) {
  const Path profile_file = context.minecraft / "versions" / release.profile_id / (release.profile_id + ".json");
  const Path installer = context.minecraft / ".korvanta" / (loader + "-installer.jar");
  // Two launches at once would share the installer file: they take turns, and the second then
  // finds the profile the first one installed.
  const auto lock = path_lock(installer);
  const auto guard = co_await lock->lock();
  auto existing = co_await read_installed_profile(loader, release.profile_id, profile_file);
  if (existing) co_return std::move(*existing);
  auto installed = co_await download_and_run_installer(context, loader, release, installer);
  if (!installed) co_return std::unexpected(installed.error());
  co_return co_await read_installed_profile(loader, release.profile_id, profile_file);
}

}  // namespace

std::optional<std::string> pick_loader_version(const Json& list, bool prefer_stable) {
  if (!list.is_array()) return std::nullopt;
  if (prefer_stable) {
    for (const Json& entry : list) {
      const Json* stable = json_at(entry, "loader", "stable");
      if (!stable || !stable->is_boolean() || !stable->get<bool>()) continue;
      if (auto version = json_string_at(entry, "loader", "version")) return version;
      break;
    }
  }
  if (list.empty()) return std::nullopt;
  return json_string_at(list.front(), "loader", "version");
}

bool is_plain_version(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  for (const char c : version)
    if (!is_plain_version_char(c)) return false;
  return true;
}

Task<Result<std::optional<Json>>> prepare_loader_profile(LoaderContext context, std::string loader) {
  if (loader == "vanilla") co_return std::optional<Json>();

  if (loader == "fabric" || loader == "quilt") {
    auto profile = co_await fetch_loader_profile(loader == "fabric" ? kFabric : kQuilt);
    if (!profile) co_return std::unexpected(profile.error());
    co_return std::optional<Json>(std::move(*profile));
  }

  if (loader == "forge" || loader == "neoforge") {
    Result<InstallerRelease> release = std::unexpected(std::string());
    if (loader == "forge")
      release = co_await forge_loader_version();
    else
      release = co_await neoforge_loader_version();
    if (!release) co_return std::unexpected(release.error());
    auto profile = co_await install_loader_profile(context, loader, *release);
    if (!profile) co_return std::unexpected(profile.error());
    co_return std::optional<Json>(std::move(*profile));
  }

  co_return std::unexpected("Unknown mod loader \"" + loader + "\".");
}

}  // namespace korvanta
