#include "servers/tool_run.hpp"

#include "common/log_events.hpp"

namespace korvanta {

Task<Result<>> run_logged_process(App& app, std::string server_id, std::string program,
                                  std::vector<std::string> args, Path working_dir) {
  const ProcessSpec spec{std::move(program), std::move(args), std::move(working_dir), false};
  // Owned here, so aborting the run task kills the tool with it.
  auto child = start_process(spec);
  if (!child) co_return std::unexpected("Couldn't start Java: " + child.error());
  // Indented, to set the tool's lines apart from the server's own and from the host's, which a cut
  // line's notice is.
  const LineHandler to_console = [&app, &server_id](std::string line) { emit_server_log(app, server_id, "  " + line); };
  const LineHandler host_line = [&app, &server_id](std::string line) { emit_server_log(app, server_id, std::move(line)); };
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice. Every line is in the
  // console before the result is known, and nothing the tool started outlives it.
  auto run = wait_with_output(**child, app, to_console, host_line);
  const std::uint32_t code = co_await std::move(run);
  if (code != 0) co_return std::unexpected("The installer failed (" + exit_status_text(code) + "). See the console for details.");
  co_return Result<>{};
}

}  // namespace korvanta
