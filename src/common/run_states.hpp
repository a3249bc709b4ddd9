#pragma once
// The newest state of every live run (a game, a hosted server) as the page was last sent it. A page
// that loads afresh (a reload, the page loaded again after its web process died) knows nothing of
// what runs; it is handed these again. A state is a JSON object sent as an event; members the page
// learnt another way (a share's address, from a command's answer) are laid over it and kept with it.
// Not synchronised: its owner keeps it in step with the events it sends.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace korvanta {

class RunStates {
 public:
  // Run `id` sent `payload_json` as `event`: laid over its kept state while `live`, else the run
  // has ended and its state is forgotten.
  void record(std::string_view event, std::string_view id, std::string_view payload_json, bool live);

  // Lays the members of `members_json` over the state kept for run `id`; nothing when it keeps
  // none, so details that come late never bring back a run that has ended.
  void add_details(std::string_view event, std::string_view id, std::string_view members_json);

  // The kept state of every live run that sent `event`, as JSON texts.
  std::vector<std::string> of(std::string_view event) const;

 private:
  std::map<std::pair<std::string, std::string>, Json> states_;
};

}  // namespace korvanta
