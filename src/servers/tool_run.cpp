#include "servers/tool_run.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "common/log_events.hpp"

namespace korvanta {

Task<void> installer_output_reader(App& app, std::string server_id, std::unique_ptr<LineReader> reader) {
  while (auto line = co_await reader->next_line()) emit_server_log(app, server_id, "  " + *line);
}

Task<Result<>> run_logged_process(App& app, std::string server_id, std::string program,
                                  std::vector<std::string> args, Path working_dir) {
  using namespace asio::experimental::awaitable_operators;
  const ProcessSpec spec{std::move(program), std::move(args), std::move(working_dir), false};
  // Owned here, so aborting the run task kills the tool with it.
  auto child = start_process(spec);
  if (!child) co_return std::unexpected("Couldn't start Java: " + child.error());
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  auto out = installer_output_reader(app, server_id, (*child)->take_stdout());
  auto err = installer_output_reader(app, server_id, (*child)->take_stderr());
  auto exit = (*child)->wait();
  // Every line is in the console before the result is known.
  const std::uint32_t code = co_await (std::move(exit) && std::move(out) && std::move(err));
  if (code != 0) co_return std::unexpected("The installer failed (" + exit_status_text(code) + "). See the console for details.");
  co_return Result<>{};
}

}  // namespace korvanta
