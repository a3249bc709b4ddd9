/*
 * Drives one hosted server from preparation to its final exit. run_server creates the server
 * folder, fetches the version file, and reads from it the server download and the Java major
 * version it needs. It then ensures a Java install and the server software and builds one
 * ProcessSpec. After that it loops: write the config files, start the process, hand its console to
 * the table entry, relay output as log lines, and take the console back on exit. Only a nonzero
 * exit with auto-restart on and no stop asked leads to another start, after a five-second pause.
 */
#include "servers/run_job.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "common/http.hpp"
#include "common/java.hpp"
#include "common/json_read.hpp"
#include "common/log_events.hpp"
#include "servers/config_files.hpp"
#include "servers/server_status.hpp"
#include "common/whitespace.hpp"

namespace korvanta {

// Garbage-collector and heap tuning options, appended in this order by server_java_args right
// after -Xms/-Xmx when the start config turns them on. The size is fixed at 19, so a shorter
// initializer list would leave empty entries that become empty arguments.
const std::array<std::string_view, 19> kAikarFlags = {
    "-XX:+UseG1GC",
    "-XX:+ParallelRefProcEnabled",
    "-XX:MaxGCPauseMillis=200",
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:+DisableExplicitGC",
    "-XX:+AlwaysPreTouch",
    "-XX:G1NewSizePercent=30",
    "-XX:G1MaxNewSizePercent=40",
    "-XX:G1HeapRegionSize=8M",
    "-XX:G1ReservePercent=20",
    "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4",
    "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90",
    "-XX:SurvivorRatio=32",
    "-XX:+PerfDisableSharedMem",
    "-XX:MaxTenuringThreshold=1",
    "-Dusing.aikars.flags=https://mcflags.emc.gs",
    "-Daikars.new.flags=true",
};

namespace {

// The pause between a crashed process's exit and the next start; it matches the "Restarting in 5
// seconds" log line.
constexpr auto kRestartDelay = std::chrono::seconds(5);

// create_directories makes every missing parent, so this also creates the server folder itself,
// and a folder that already exists is not an error. The .korvanta subfolder is where
// download_checked stages files before checking their hash.
Task<Result<>> create_server_folders(Path server_dir) {
  auto create = [server_dir = std::move(server_dir)]() -> Result<> {
    std::error_code error;
    std::filesystem::create_directories(server_dir / ".korvanta", error);
    if (error) return std::unexpected("Couldn't create server folder: " + error.message());
    return {};
  };
  auto created = co_await run_blocking(std::move(create));
  co_return created;
}

// Waits on a steady timer bound to the calling coroutine's executor, so only this run is suspended
// and wall-clock changes don't shorten or stretch the pause.
Task<void> sleep_for(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// Tells the console its process has exited once the run is past the process: after the wait, or
// when an aborted run kills the process on its way out.
struct ExitNotice {
  // Shared with the table entry and any command being sent, so it outlives the entry's reset in
  // withdraw_console.
  std::shared_ptr<ServerConsole> console;
  // Runs on every way out of the scope it guards, including destruction of an aborted coroutine
  // frame, so a sender polling in exits_soon learns of the exit.
  ~ExitNotice() { console->process_exited(); }
};

// Hands the console to the entry; without an entry it stays with the process and no command
// reaches it.
Task<void> publish_console(Servers& servers, const std::string& id, std::shared_ptr<ServerConsole> console) {
  auto table = co_await servers.servers.lock();
  if (auto it = table->find(id); it != table->end()) it->second.console = std::move(console);
}

// Takes the console back; true when a stop was asked (or the entry is already gone).
Task<bool> withdraw_console(Servers& servers, const std::string& id) {
  auto table = co_await servers.servers.lock();
  const auto it = table->find(id);
  if (it == table->end()) co_return true;
  it->second.console.reset();
  // server_stop sets stop_requested before writing the stop line, so a process that exits on that
  // line counts as asked to stop rather than crashed.
  co_return it->second.stop_requested;
}

}  // namespace

// Walks downloads.server only through objects, so a missing or mistyped step gives the same error
// as a missing or non-string url. A missing or non-string sha1 leaves sha1 empty, which
// install_vanilla treats as no checksum.
Result<ServerDownload> server_download_of(const Json& version_file) {
  const Json* server = nullptr;
  if (version_file.is_object()) {
    if (auto downloads = version_file.find("downloads"); downloads != version_file.end() && downloads->is_object())
      if (auto found = downloads->find("server"); found != downloads->end() && found->is_object()) server = &*found;
  }
  if (!server || !server->contains("url") || !server->at("url").is_string())
    return std::unexpected(std::string("No server download for this version."));
  ServerDownload download{server->at("url").get<std::string>(), ""};
  if (auto sha1 = server->find("sha1"); sha1 != server->end() && sha1->is_string()) download.sha1 = sha1->get<std::string>();
  return download;
}

// Falls back to 21 also when majorVersion is present but read_json_unsigned can't read it as an
// unsigned 32-bit value.
std::uint32_t java_major_of(const Json& version_file) {
  if (version_file.is_object()) {
    if (auto java = version_file.find("javaVersion"); java != version_file.end() && java->is_object())
      if (auto major = java->find("majorVersion"); major != java->end())
        if (auto number = read_json_unsigned<std::uint32_t>(*major)) return *number;
  }
  return 21;
}

std::vector<std::string> server_java_args(const StartConfig& config, const ServerLaunchTarget& target,
                                          const Path& server_dir) {
  // With the tuned flags the initial heap equals the maximum; without them it is capped at 1024
  // MB. Example: memory_mb 4096 gives -Xms1024M -Xmx4096M without the flags and -Xms4096M
  // -Xmx4096M with them, while 512 gives -Xms512M either way.
  const std::uint32_t initial = config.aikar_flags ? config.memory_mb : std::min<std::uint32_t>(config.memory_mb, 1024);
  std::vector<std::string> args{"-Xms" + std::to_string(initial) + "M", "-Xmx" + std::to_string(config.memory_mb) + "M"};
  if (config.aikar_flags)
    for (const auto flag : kAikarFlags) args.emplace_back(flag);
  // The user's words must come before the target, because anything after -jar and its file goes to
  // the server, not to Java. They are split on whitespace only, so a quoted argument containing
  // spaces is not kept together.
  for (auto& word : split_whitespace(config.jvm_args)) args.push_back(std::move(word));
  // A Jar target runs with -jar. Any other kind is passed as an @ argument file, which the java
  // launcher expands in place.
  if (target.kind == ServerLaunchTarget::Kind::Jar) {
    args.emplace_back("-jar");
    args.push_back(child_path_argument(target.path, server_dir));
  } else {
    args.push_back("@" + child_path_argument(target.path, server_dir));
  }
  // The korvanta type gets its port on the command line, bungeecord gets no trailing word, and
  // every other type gets nogui.
  if (config.server_type == "korvanta") {
    args.emplace_back("--port");
    args.push_back(std::to_string(config.port));
  } else if (config.server_type != "bungeecord") {
    args.emplace_back("nogui");
  }
  return args;
}

// The two pieces of the game-server form are searched independently, anywhere in the line and in
// any order.
bool is_ready_line(std::string_view line) {
  return (line.find("Done (") != std::string_view::npos && line.find(")!") != std::string_view::npos) ||
         line.find("Listening on /") != std::string_view::npos;
}

Task<Result<>> run_server(App& app, Servers& servers, StartConfig config) {
  const std::string& id = config.id;
  emit_server_status(app, id, "preparing");
  // Qualified because the local variable being declared already shadows the function inside its
  // own initializer.
  auto server_dir = korvanta::server_dir(app, id);
  if (!server_dir) co_return std::unexpected(server_dir.error());
  if (auto created = co_await create_server_folders(*server_dir); !created) co_return created;

  auto version_file = co_await fetch_version_json(std::string(kGameVersion));
  if (!version_file) co_return std::unexpected(version_file.error());
  auto download = server_download_of(*version_file);
  if (!download) co_return std::unexpected(download.error());

  // The configured Java path is whitespace-trimmed, so a pasted path with a trailing space or
  // newline is still usable; ensure_java's progress goes to this server's log.
  auto java = co_await ensure_java(app, java_major_of(*version_file), std::string(trim_whitespace(config.java_path)),
                                   server_log_sink(app, id));
  if (!java) co_return std::unexpected(java.error());
  // The Java found above is passed on because some server types are installed by running a tool
  // with it.
  auto target = co_await install_server_jar(app, id, *server_dir, config.server_type, *java, std::move(*download));
  if (!target) co_return std::unexpected(target.error());

  // Built once: Java and arguments stay the same across restarts, while the config files are
  // rewritten on each pass.
  const ProcessSpec spec{*java, server_java_args(config, *target, *server_dir), *server_dir, true};
  while (true) {
    // Rewritten before every start, so each restart begins from the configured port and
    // properties; on success the value may carry a note, logged after the start line.
    auto written = co_await write_config_files(*server_dir, config.server_type, config.port, config.properties);
    if (!written) co_return std::unexpected(written.error());
    emit_server_status(app, id, "starting");
    emit_server_log(app, id,
                    "[Korvanta] Starting " + config.server_type + " on port " + std::to_string(config.port) + "...");
    // Told after the line above, which names the port asked for: the last word is the port it keeps.
    if (*written) emit_server_log(app, id, "[Korvanta] " + **written);

    // A failed start ends the run with an error and no restart, even with auto_restart on.
    auto child = start_process(spec);
    if (!child) co_return std::unexpected("Couldn't start Java: " + child.error());
    auto console = std::make_shared<ServerConsole>((*child)->take_stdin());
    std::uint32_t code = 0;
    {
      const ExitNotice exit_notice{console};
      // Published only after the ExitNotice exists, so any command that can reach this console
      // will see the exit reported to it.
      co_await publish_console(servers, id, console);
      // The output is read here, not beside the run, so the last ready line of a process is sent
      // before the run reports its exit and its final status.
      const LineHandler to_console = [&app, &id](std::string line) {
        // A ready line switches the status to running before that same line is logged; each
        // restart sets it back to starting.
        if (is_ready_line(line)) emit_server_status(app, id, "running");
        emit_server_log(app, id, std::move(line));
      };
      auto run = wait_with_output(**child, app, to_console);
      code = co_await std::move(run);
    }
    // The block has closed, so the console is already marked exited when this line is logged and
    // the console is withdrawn.
    emit_server_log(app, id, "[Korvanta] Server exited (" + exit_status_text(code) + ").");
    const bool stop_requested = co_await withdraw_console(servers, id);
    // A clean exit (code 0), a requested stop or auto-restart turned off each end the run
    // successfully. Example: code 1 with auto_restart true and no stop logs the crash, sets
    // starting, sleeps 5 s and starts again.
    if (code == 0 || stop_requested || !config.auto_restart) co_return Result<>{};

    emit_server_log(app, id, "[Korvanta] The server crashed. Restarting in 5 seconds...");
    emit_server_status(app, id, "starting");
    // A stop during this wait finds no console and cancels the run from outside, which aborts this
    // coroutine while it sleeps.
    co_await sleep_for(kRestartDelay);
  }
}

}  // namespace korvanta
