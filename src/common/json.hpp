#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvanta {

// Records keep their member order, so written JSON matches what the page and the files expect.
using Json = nlohmann::ordered_json;

// Compact JSON with standard escaping; invalid UTF-8 in a string becomes U+FFFD instead of throwing.
inline std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pretty JSON indented by two spaces.
inline std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvanta
