/*
 * Drives one launch from request to exit code: each stage announces itself as "preparing", then
 * sign-in, version file, Java, mod loader profile, game files, content sync, command line, process
 * start and wait follow. A failing stage returns its text at once, so no later stage runs. The two
 * output readers are spawned detached and keep forwarding lines while the launch waits for the
 * process.
 */
#include "game/launch_job.hpp"

#include <filesystem>

#include "auth/game_login.hpp"
#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/java.hpp"
#include "common/log_events.hpp"
#include "common/whitespace.hpp"
#include "game/command_line.hpp"
#include "game/content_sync.hpp"
#include "game/game_files.hpp"
#include "game/game_status.hpp"
#include "game/mod_loaders.hpp"
#include "game/json_lookup.hpp"
#include "game/version_file.hpp"

namespace korvanta {

Result<> create_folder(const Path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error_code overload reports failure through error instead of throwing, so the system's
  // message becomes the result's text.
  if (error) return std::unexpected(error.message());
  return {};
}

std::string java_start_error(std::string_view reason) { return "Couldn't start Java: " + std::string(reason); }

Task<void> game_output_reader(App& app, std::string instance_id, std::unique_ptr<LineReader> reader) {
  // instance_id is captured by reference; it lives in this coroutine's frame, which stays alive
  // until the awaited forwarding ends.
  const LineHandler to_console = [&app, &instance_id](std::string line) { emit_game_log(app, instance_id, std::move(line)); };
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  auto forwarding = forward_output(*reader, app, to_console);
  co_await std::move(forwarding);
}

// Arguments of coroutines are named values throughout: g++ 12 destroys a temporary passed by value
// to a coroutine inside a co_await expression twice.
Task<Result<std::int32_t>> launch_game(RunApp& app, Auth& auth, LaunchConfig config) {
  // id refers into config, which the coroutine owns by value, so the reference stays valid for the
  // whole run.
  const std::string& id = config.instance_id;

  emit_game_preparing(app, id, "Signing in");
  auto login = co_await ensure_game_login(app, auth);
  if (!login) co_return std::unexpected(login.error());

  auto data = app_data_dir(app);
  if (!data) co_return std::unexpected(data.error());
  const Path minecraft = *data / "minecraft";
  const Path instance_dir = *data / "instances" / id;
  if (auto created = create_folder(instance_dir); !created) co_return std::unexpected(created.error());

  emit_game_preparing(app, id, "Reading game files");
  const std::string game_version(kGameVersion);
  auto vanilla = co_await fetch_version_json(game_version);
  if (!vanilla) co_return std::unexpected(vanilla.error());
  // A version file that parses but is not an object fails here, since every later lookup expects
  // named members.
  if (!vanilla->is_object())
    co_return std::unexpected("The version file of " + std::string(kGameVersion) + " is not a JSON object.");

  emit_game_preparing(app, id, "Checking Java");
  const std::string java_setting(trim_whitespace(config.java_path));
  const LogSink console = game_log_sink(app, id);
  auto java = co_await ensure_java(app, required_java_major(*vanilla), java_setting, console);
  if (!java) co_return std::unexpected(java.error());

  emit_game_preparing(app, id, "Preparing mod loader");
  LoaderContext loader_context{app, id, *java, minecraft};
  auto profile = co_await prepare_loader_profile(loader_context, config.loader);
  if (!profile) co_return std::unexpected(profile.error());

  // When the loader step yields no profile the vanilla file is used as is; otherwise the merged
  // result feeds every later step except the client jar.
  const Json merged = *profile ? merge_version_json(*vanilla, **profile) : *vanilla;
  // A merged file without a string "id" falls back to kGameVersion, and check_version_id vets it
  // before it names the natives folder and the command line.
  const std::string version_id = json_string_at(merged, "id").value_or(std::string(kGameVersion));
  if (auto checked = check_version_id(version_id); !checked) co_return std::unexpected(checked.error());

  emit_game_preparing(app, id, "Downloading game");
  // The jar's URL and SHA-1 are read from the vanilla file, not the merged one.
  if (auto jar = co_await ensure_client_jar(app, id, *vanilla, minecraft); !jar) co_return std::unexpected(jar.error());

  const auto libraries = select_libraries(merged, endpoint("libraries") + "/");
  // Library paths are checked before any download, so a rejected path stops the launch with
  // nothing fetched.
  if (auto checked = check_library_paths(libraries); !checked) co_return std::unexpected(checked.error());
  if (auto fetched = co_await ensure_libraries(app, id, libraries, minecraft); !fetched)
    co_return std::unexpected(fetched.error());

  auto asset_index_id = co_await ensure_assets(app, id, merged, minecraft);
  if (!asset_index_id) co_return std::unexpected(asset_index_id.error());

  auto logging_argument = co_await ensure_logging_config(app, id, merged, minecraft);
  if (!logging_argument) co_return std::unexpected(logging_argument.error());

  emit_game_preparing(app, id, "Syncing mods");
  if (auto synced = co_await sync_content(app, id, instance_dir, config); !synced)
    co_return std::unexpected(synced.error());

  if (auto created = create_folder(natives_dir(minecraft, version_id)); !created)
    co_return std::unexpected(created.error());

  auto main = main_class(merged);
  if (!main) co_return std::unexpected(main.error());
  // The classpath is built from the same library list just downloaded, so it names exactly the
  // files the earlier step ensured.
  const auto map = build_substitution_map({&*login, version_id, instance_dir, minecraft, *asset_index_id,
                                           build_classpath(libraries, minecraft, instance_dir)});
  const auto args = build_command_line(jvm_arguments(merged, config.memory_mb, config.jvm_args, *logging_argument),
                                       *main, game_arguments(merged), map);

  emit_game_preparing(app, id, "Starting");
  emit_game_log(app, id, "[Korvanta] Launching " + version_id + " with " + *java);
  // Only the logged copy has the access token redacted; args keeps it for the process.
  emit_game_log(app, id, "[Korvanta] Arguments: " + launch_args_line(redact_launch_args(args, login->access_token)));

  auto process = start_process(ProcessSpec{.program = *java, .args = args, .working_dir = instance_dir});
  if (!process) co_return std::unexpected(java_start_error(process.error()));

  emit_game_status(app, id, "running");
  auto stdout_reader = (*process)->take_stdout();
  auto stderr_reader = (*process)->take_stderr();
  // Spawned rather than awaited, so both streams drain while the wait below runs; awaiting one
  // here would stall until its stream closed.
  spawn(game_output_reader(app.window(), id, std::move(stdout_reader)));
  spawn(game_output_reader(app.window(), id, std::move(stderr_reader)));

  // The code arrives as unsigned 32 bits and the cast reads the same bits as signed, so 4294967295
  // comes back as -1.
  const std::uint32_t code = co_await (*process)->wait();
  emit_game_log(app, id, "[Korvanta] Game exited (" + exit_status_text(code) + ").");
  co_return static_cast<std::int32_t>(code);
}

}  // namespace korvanta
