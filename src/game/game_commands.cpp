#include "game/game_commands.hpp"

#include "common/log_events.hpp"
#include "game/game_status.hpp"
#include "game/launch_job.hpp"

namespace korvanta {

namespace {

Task<CommandResult> game_launch(App& app, Games& games, Auth& auth, Args args) {
  auto config = args.record<LaunchConfig>("config");
  if (!config) co_return std::unexpected(config.error());
  if (auto valid = validate_instance_id(config->instance_id); !valid) co_return std::unexpected(valid.error());

  auto running = co_await games.running.lock();
  if (running->contains(config->instance_id)) co_return std::unexpected("This instance is already running.");
  std::string id = config->instance_id;
  auto run = std::make_shared<RunApp>(app);
  // The task removes its own entry under this same lock, so it cannot do so before the insertion.
  TaskHandle task = spawn(game_run_task(run, auth, games, std::move(*config)));
  running->emplace(std::move(id), GameRun{std::move(task), std::move(run)});
  co_return Json(nullptr);
}

Task<CommandResult> game_kill(App& app, Games& games, Args args) {
  auto id = args.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto running = co_await games.running.lock();
  const auto entry = running->find(*id);
  if (entry == running->end()) co_return Json(nullptr);
  // The run's statuses are cut off first: a "running" on its way cannot follow this "exited".
  entry->second.app->close();
  entry->second.task.abort();
  running->erase(entry);
  emit_game_log(app, *id, "[Korvanta] Game stopped.");
  emit_game_status(app, *id, "exited");
  co_return Json(nullptr);
}

// True once game_kill aborted this task. A service that reports its own abort as a failure must
// not turn a kill into an "error", and the entry is then game_kill's to remove.
Task<bool> aborted() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

Task<void> game_run_task(std::shared_ptr<RunApp> run, Auth& auth, Games& games, LaunchConfig config) {
  App& app = *run;
  const std::string id = config.instance_id;
  // A launch whose work throws still ends with a status, and frees the instance for the next one.
  auto outcome = co_await failure_if_thrown(launch_game(*run, auth, std::move(config)));
  if (co_await aborted()) co_return;
  if (outcome) {
    emit_game_status(app, id, "exited", exit_code_message(*outcome));
  } else {
    emit_game_log(app, id, "[Korvanta] " + outcome.error());
    emit_game_status(app, id, "error", outcome.error());
  }
  auto running = co_await games.running.lock();
  if (!co_await aborted()) running->erase(id);
}

void add_game_commands(CommandTable& commands, Games& games, Auth& auth) {
  commands.emplace("game_launch", Command{TaskBody([&games, &auth](App& app, Args args) {
                     return game_launch(app, games, auth, std::move(args));
                   })});
  commands.emplace("game_kill", Command{bind_to(games, game_kill)});
}

}  // namespace korvanta
