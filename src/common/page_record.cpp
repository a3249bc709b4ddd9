/*
 * Keeps the page's state of record: runs by status event and id, plus the program's own states,
 * and turns them back into event payloads. run_state, run_detail and console_line update a run,
 * and details and console lines are kept only while that run is live. For one event name, replay
 * gathers the runs' states in send order, then any details and console tails under that name, then
 * the program's own state.
 */
#include "common/page_record.hpp"

#include <algorithm>

#include "common/json_read.hpp"

namespace korvanta {

namespace {

void lay_over(Json& state, std::string_view members_json) {
  auto members = parse_json_text(members_json);
  if (!members || !members->is_object()) return;
  // Each top-level member replaces the kept one whole; members missing from the text keep their
  // old values, and a text that is not a JSON object changes nothing.
  for (auto& [name, value] : members->items()) state[name] = std::move(value);
}

}  // namespace

PageRecord::Run* PageRecord::live_run(std::string_view status_event, std::string_view id) {
  const auto runs = runs_.find(status_event);
  if (runs == runs_.end()) return nullptr;
  const auto run = runs->second.find(id);
  return run == runs->second.end() || run->second.ended ? nullptr : &run->second;
}

void PageRecord::run_state(std::string_view event, std::string_view id, std::string_view payload_json, bool live) {
  auto& runs = runs_.try_emplace(std::string(event)).first->second;
  Run& run = runs.try_emplace(std::string(id)).first->second;
  // A live state arriving after an ended run starts the run afresh, dropping its old state,
  // details and tail.
  if (run.ended && live) run = Run{};
  lay_over(run.state, payload_json);
  // One counter across all ids, so replay can order runs by their latest state.
  run.sent = ++states_sent_;
  if (!live) {
    run.ended = true;
    run.details.clear();
  }
}

std::optional<std::string> PageRecord::run_detail(std::string_view status_event, std::string_view event,
                                                  std::string_view id, std::string_view members_json) {
  Run* run = live_run(status_event, id);
  if (!run) return std::nullopt;
  Json& detail = run->details.try_emplace(std::string(event), Json::object()).first->second;
  lay_over(detail, members_json);
  return to_compact_json(detail);
}

void PageRecord::console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) {
  Run* run = live_run(console.status, id);
  if (!run) return;
  ConsoleTail& tail = run->tail;
  tail.event = console.tail;
  tail.line_limit = console.lines;
  tail.lines.emplace_back(line);
  tail.bytes += line.size();
  // Drops the oldest lines past the line limit or the byte cap; the byte cap still keeps the
  // newest line, even when that line alone exceeds kConsoleTailBytes.
  while (tail.lines.size() > tail.line_limit || (tail.bytes > kConsoleTailBytes && tail.lines.size() > 1)) {
    tail.bytes -= tail.lines.front().size();
    tail.lines.pop_front();
  }
}

std::optional<std::string> PageRecord::state(std::string_view event,
                                             const std::function<std::optional<Json>(const Json&)>& change) {
  auto kept = states_.find(event);
  auto next = change(kept == states_.end() ? Json(nullptr) : kept->second);
  // Unchanged is judged by JSON equality, so a change that returns the same value sends nothing.
  if (!next || (kept != states_.end() && kept->second == *next)) return std::nullopt;
  std::string text = to_compact_json(*next);
  states_.insert_or_assign(std::string(event), std::move(*next));
  return text;
}

std::vector<std::string> PageRecord::replay(std::string_view event) const {
  std::vector<std::string> payloads;
  if (const auto runs = runs_.find(event); runs != runs_.end()) {
    std::vector<const Run*> by_sending;
    for (const auto& [id, run] : runs->second) by_sending.push_back(&run);
    // For example, run a (sent 5) and run b (sent 3) replay as b, then a, so the page ends on a.
    std::ranges::sort(by_sending, {}, &Run::sent);
    for (const Run* run : by_sending) payloads.push_back(to_compact_json(run->state));
  }
  for (const auto& [status_event, runs] : runs_) {
    for (const auto& [id, run] : runs) {
      if (const auto detail = run.details.find(event); detail != run.details.end())
        payloads.push_back(to_compact_json(detail->second));
      if (run.tail.event == event && !run.tail.lines.empty()) {
        Json tail = Json::object();
        tail["id"] = id;
        Json& lines = tail["lines"] = Json::array();
        for (const auto& line : run.tail.lines) lines.push_back(line);
        payloads.push_back(to_compact_json(tail));
      }
    }
  }
  if (const auto state = states_.find(event); state != states_.end()) payloads.push_back(to_compact_json(state->second));
  return payloads;
}

}  // namespace korvanta
