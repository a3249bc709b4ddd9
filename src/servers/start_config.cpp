/*
 * Turns the page's start request, a JSON object, into a StartConfig. Each known key has a reader
 * bound to one field of a local config. Members are visited in the object's order and unknown keys
 * are skipped. The first reader that fails ends the parse with its message. Only after every
 * member is read are required keys checked, and the first one never seen is reported.
 */
#include "servers/start_config.hpp"

#include <functional>
#include <string_view>

#include "common/json_read.hpp"

namespace korvanta {

namespace {

// Every value must be a JSON string. Pairs keep the object's iteration order, and the first
// non-string member's error is returned as the reader gave it.
std::expected<ServerProperties, std::string> read_properties(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  ServerProperties properties;
  for (const auto& [key, item] : value.items()) {
    auto text = read_json_string(item);
    if (!text) return std::unexpected(text.error());
    properties.emplace_back(key, std::move(*text));
  }
  return properties;
}

// Wraps a reader that returns expected<T> into a setter for one field. The lambda keeps a
// reference to that field, so it may only run while the field's owner, here from_json's local
// config, is alive.
template <class T, class Read>
std::function<std::expected<void, std::string>(const Json&)> into(T& field, Read read) {
  return [&field, read](const Json& value) -> std::expected<void, std::string> {
    auto result = read(value);
    if (!result) return std::unexpected(result.error());
    field = std::move(*result);
    return {};
  };
}

}  // namespace

std::expected<StartConfig, std::string> StartConfig::from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct StartConfig"));
  StartConfig config;
  struct Field {
    std::string_view key;
    bool required;
    std::function<std::expected<void, std::string>(const Json&)> read;
    bool seen = false;
  };
  // Fields marked false keep their defaults when absent: for example, no "aikarFlags" leaves
  // aikar_flags false and no "properties" leaves the list empty.
  Field fields[] = {
      {"id", true, into(config.id, read_json_string)},
      {"serverType", true, into(config.server_type, read_json_string)},
      {"port", true, into(config.port, read_json_unsigned<std::uint16_t>)},
      {"memoryMb", true, into(config.memory_mb, read_json_unsigned<std::uint32_t>)},
      {"javaPath", true, into(config.java_path, read_json_string)},
      {"eulaAccepted", true, into(config.eula_accepted, read_json_bool)},
      {"properties", false, into(config.properties, read_properties)},
      {"jvmArgs", false, into(config.jvm_args, read_json_string)},
      {"aikarFlags", false, into(config.aikar_flags, read_json_bool)},
      {"autoRestart", false, into(config.auto_restart, read_json_bool)},
  };
  // Members are read in the order they arrive; missing ones are reported after, in field order.
  for (const auto& [key, item] : value.items()) {
    for (auto& field : fields) {
      if (field.key != key) continue;
      if (auto read = field.read(item); !read) return std::unexpected(read.error());
      field.seen = true;
    }
  }
  // Checked in table order: an object lacking both "port" and "memoryMb" reports "port".
  for (const auto& field : fields)
    if (field.required && !field.seen) return std::unexpected(missing_field(field.key));
  return config;
}

}  // namespace korvanta
