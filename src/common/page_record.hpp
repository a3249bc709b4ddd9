#pragma once
// What the page must show of the program, kept by the host: the host is the page's state of record.
// Every change goes to the page as an event, and a page that loads afresh (a reload, the page loaded
// again after its web process died) knows nothing until it is handed all of this again, before any
// newer event. Kept here:
// - each run's newest state (a game, a hosted server); once a state says the run ended, that final
//   state stays until the next run of the same id begins, so a page loaded afresh shows how it ended;
// - details of a live run sent as events of their own (a server's share: pending, open or failed);
// - each run's console tail: the lines its console keeps, bounded in bytes too, kept with its state
//   (one tail per id: a new run begins with an empty one);
// - the program's own states (the stored account, the sign-in under way).
// Not synchronised: its owner keeps it in step with the events it sends, in one hold with them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.hpp"
#include "common/json.hpp"

namespace korvanta {

// How many bytes of one run's console the host keeps for a fresh page at most: a console's worth of
// ordinary lines; a flood of long lines keeps fewer.
inline constexpr std::size_t kConsoleTailBytes = 1024 * 1024;

class PageRecord {
 public:
  // Run `id` sent `payload_json` as `event`, laid over its kept state. A state that is not `live`
  // ends the run: its details go, its final state and console tail stay until a live state of the
  // same id begins the next run afresh.
  void run_state(std::string_view event, std::string_view id, std::string_view payload_json, bool live);

  // Lays `members_json` over the detail `event` of the live run `id` of `status_event`; answers the
  // detail to send, or nothing when that run is not live (a late detail brings no ended run back).
  std::optional<std::string> run_detail(std::string_view status_event, std::string_view event, std::string_view id,
                                        std::string_view members_json);

  // A line of run `id`'s console, kept in its tail while the run lives.
  void console_line(const ConsoleEvents& console, std::string_view id, std::string_view line);

  // Replaces the program's state `event` by what `change` makes of the kept one (null when none is
  // kept); answers the new state to send, or nothing when `change` declines or nothing changed.
  std::optional<std::string> state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change);

  // What a page that begins to listen to `event` is handed, as JSON texts, in order: runs' states
  // in the order they were sent, so the last one sent is the last one a page hears.
  std::vector<std::string> replay(std::string_view event) const;

 private:
  struct ConsoleTail {
    std::string_view event;
    std::size_t line_limit = 0;
    std::deque<std::string> lines;
    std::size_t bytes = 0;
  };
  struct Run {
    Json state = Json::object();
    bool ended = false;
    std::uint64_t sent = 0;  // when its newest state was sent, in the order of all runs' states
    std::map<std::string, Json, std::less<>> details;
    ConsoleTail tail;
  };
  using Runs = std::map<std::string, Run, std::less<>>;  // by run id

  Run* live_run(std::string_view status_event, std::string_view id);

  std::map<std::string, Runs, std::less<>> runs_;  // by status event
  std::uint64_t states_sent_ = 0;
  std::map<std::string, Json, std::less<>> states_;
};

}  // namespace korvanta
