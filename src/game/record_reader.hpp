#pragma once
// Reads a record the way the page's arguments are read everywhere: an object (unknown keys ignored,
// a key given twice refused, required keys checked in declaration order) or an array of the field
// values in declaration order, with the typed-reader failure texts.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "common/paths.hpp"

namespace korvanta {

template <class T>
struct RecordField {
  std::string_view name;
  std::function<Result<>(T&, const Json&)> read;
  bool required = true;  // otherwise the record's default value stays
};

// Reads into `record` (which holds the defaults). `struct_name` is e.g. "LaunchConfig".
template <class T>
Result<T> read_record(const Json& value, std::string_view struct_name, const std::vector<RecordField<T>>& fields,
                      T record = {}) {
  const std::string expected = "struct " + std::string(struct_name);
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, field_value] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (seen[i]) return std::unexpected("duplicate field `" + key + "`");
        if (auto read = fields[i].read(record, field_value); !read) return std::unexpected(read.error());
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required) return std::unexpected(missing_field(fields[i].name));
    return record;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        if (!fields[i].required) continue;
        return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + expected + " with " +
                               std::to_string(fields.size()) + " elements");
      }
      if (auto read = fields[i].read(record, value[i]); !read) return std::unexpected(read.error());
    }
    if (value.size() > fields.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return record;
  }
  return std::unexpected(invalid_type(value, expected));
}

// A field reader that stores `read(value)` into `record.*member`.
template <class T, class V, class Read>
std::function<Result<>(T&, const Json&)> into(V T::*member, Read read) {
  return [member, read](T& record, const Json& value) -> Result<> {
    auto parsed = read(value);
    if (!parsed) return std::unexpected(parsed.error());
    record.*member = std::move(*parsed);
    return {};
  };
}

}  // namespace korvanta
