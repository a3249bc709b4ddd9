/*
 * Turns the page's launch request JSON into a LaunchConfig and its ContentItem list by declaring,
 * per field, the key and the reader that fills one member, then handing that table to read_record.
 * Each table is a function-local static, built once on the first call and reused after.
 */
#include "game/launch_config.hpp"

#include "game/record_reader.hpp"

namespace korvanta {

namespace {

Result<std::vector<ContentItem>> read_content_list(const Json& value) {
  // Anything but an array fails with invalid_type's text naming "a sequence" as the expected
  // shape.
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<ContentItem> items;
  items.reserve(value.size());
  // The first element that fails stops the read; its error becomes the whole list's error and no
  // partial list is returned.
  for (const Json& element : value) {
    auto item = ContentItem::from_json(element);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

std::expected<ContentItem, std::string> ContentItem::from_json(const Json& value) {
  static const std::vector<RecordField<ContentItem>> fields = {
      {"id", into(&ContentItem::id, read_json_string)},
      {"source", into(&ContentItem::source, read_json_string)},
      {"kind", into(&ContentItem::kind, read_json_string)},
      {"enabled", into(&ContentItem::enabled, read_json_bool)},
  };
  return read_record(value, "ContentItem", fields);
}

std::expected<LaunchConfig, std::string> LaunchConfig::from_json(const Json& value) {
  // Keys are the page's camelCase names; into() ties each to one LaunchConfig member and the
  // reader matching its type.
  static const std::vector<RecordField<LaunchConfig>> fields = {
      {"instanceId", into(&LaunchConfig::instance_id, read_json_string)},
      {"loader", into(&LaunchConfig::loader, read_json_string)},
      {"memoryMb", into(&LaunchConfig::memory_mb, read_json_unsigned<std::uint32_t>)},
      {"javaPath", into(&LaunchConfig::java_path, read_json_string)},
      {"jvmArgs", into(&LaunchConfig::jvm_args, read_json_string)},
      {"content", into(&LaunchConfig::content, read_content_list), false},
      {"curseforgeKey", into(&LaunchConfig::curseforge_key, read_json_string), false},
  };
  return read_record(value, "LaunchConfig", fields);
}

}  // namespace korvanta
