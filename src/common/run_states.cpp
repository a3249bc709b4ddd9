/*
 * Keeps each live run's state in a map keyed by event and run id, merging each payload's top-level
 * members into it, erasing the entry when the run ends.
 */
#include "common/run_states.hpp"

#include "common/json_read.hpp"

namespace korvanta {

namespace {

// Text that is not a JSON object changes nothing; each member replaces a same-named one whole,
// with no deeper merge.
void lay_over(Json& state, std::string_view members_json) {
  auto members = parse_json_text(members_json);
  if (!members || !members->is_object()) return;
  for (auto& [name, value] : members->items()) state[name] = std::move(value);
}

}  // namespace

void RunStates::record(std::string_view event, std::string_view id, std::string_view payload_json, bool live) {
  std::pair<std::string, std::string> key{event, id};
  if (!live) {
    states_.erase(key);
    return;
  }
  // A first payload that fails to parse still leaves the run kept, as an empty object.
  lay_over(states_.try_emplace(std::move(key), Json::object()).first->second, payload_json);
}

void RunStates::add_details(std::string_view event, std::string_view id, std::string_view members_json) {
  const auto it = states_.find({std::string(event), std::string(id)});
  if (it != states_.end()) lay_over(it->second, members_json);
}

// Map order makes the payloads come sorted by run id.
std::vector<std::string> RunStates::of(std::string_view event) const {
  std::vector<std::string> payloads;
  for (const auto& [key, state] : states_)
    if (key.first == event) payloads.push_back(to_compact_json(state));
  return payloads;
}

}  // namespace korvanta
