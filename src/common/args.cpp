/*
 * Reads a command's named arguments and turns each failure into one message naming the key and the
 * command. `lookup` finds the raw value, `read` passes it to a per-type reader, and `framed` wraps
 * any error text. `optional_u32` settles absent and null keys itself before handing off to `read`.
 */
#include "common/command.hpp"


namespace korvanta {

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string Args::framed(std::string_view key, std::string_view fault) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(fault);
}

// A bytes payload fails for every key. A JSON payload that is not an object is reported as missing
// the key, not as the wrong shape.
std::expected<const Json*, std::string> Args::lookup(std::string_view key) const {
  if (std::holds_alternative<BytesPayload>(payload_)) {
    return std::unexpected(framed(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  }
  const Json& object = std::get<Json>(payload_);
  if (object.is_object()) {
    if (auto it = object.find(key); it != object.end()) return &*it;
  }
  return std::unexpected(framed(key, "command " + command_ + " missing required key " + std::string(key)));
}

std::expected<std::string, std::string> Args::text(std::string_view key) const {
  return read<std::string>(key, read_json_string);
}

std::expected<std::optional<std::uint32_t>, std::string> Args::optional_u32(std::string_view key) const {
  // Only an object payload is settled here. A bytes or non-object payload falls through so that
  // `lookup` reports it as an error.
  if (const Json* object = std::get_if<Json>(&payload_); object && object->is_object()) {
    auto it = object->find(key);
    if (it == object->end() || it->is_null()) return std::nullopt;
  }
  return read<std::optional<std::uint32_t>>(key, [](const Json& value) {
    auto number = read_json_unsigned<std::uint32_t>(value);
    if (!number) return std::expected<std::optional<std::uint32_t>, std::string>(std::unexpect, number.error());
    return std::expected<std::optional<std::uint32_t>, std::string>(*number);
  });
}

}  // namespace korvanta
