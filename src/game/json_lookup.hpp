#pragma once
// Reading optional members of version files and indexes: a missing key, a value of another type or
// a parent that is not an object all read as "none".

#include <optional>
#include <string>

#include "common/json.hpp"

namespace korvanta {

template <class J>
const J* json_member(const J& json, const char* key) {
  if (!json.is_object()) return nullptr;
  const auto it = json.find(key);
  return it == json.end() ? nullptr : &*it;
}

// The value at a path of keys (variadic rather than a braced list: g++ 12 cannot keep a list of
// literals in a coroutine frame).
template <class J>
const J* json_at(const J& json) {
  return &json;
}
template <class J, class... Keys>
const J* json_at(const J& json, const char* key, Keys... rest) {
  const J* at = json_member(json, key);
  return at ? json_at(*at, rest...) : nullptr;
}

// The text at a path of keys, when it is a string.
template <class J, class... Keys>
std::optional<std::string> json_string_at(const J& json, Keys... keys) {
  const J* value = json_at(json, keys...);
  if (!value || !value->is_string()) return std::nullopt;
  return value->template get<std::string>();
}

}  // namespace korvanta
