/*
 * Parses one bridge message into a command call or a shell operation. A text "invoke" is checked
 * before "op", and every other shape, including a bad byte, yields the same malformed text.
 */
#include "shell/bridge_request.hpp"

#include "common/json_read.hpp"

namespace korvanta::shell {

namespace {

std::string malformed() { return "Malformed message."; }

// A command's arguments: the named-argument object, or the raw bytes the page sent instead.
std::expected<Payload, std::string> payload_of(Json& request) {
  // Without "bytes", "args" is moved out whatever its type; with neither key the payload is an
  // empty object.
  if (!request.contains("bytes")) return request.contains("args") ? std::move(request["args"]) : Json::object();
  const Json& bytes = request["bytes"];
  BytesPayload raw;
  // A "bytes" value that is not an array reads as no bytes; each element must be an unsigned
  // number up to 255, so [72, 256] fails.
  for (const auto& byte : bytes.is_array() ? bytes : Json::array()) {
    if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return std::unexpected(malformed());
    raw.bytes.push_back(static_cast<char>(byte.get<unsigned>()));
  }
  return raw;
}

bool has_text(const Json& request, const char* key) { return request.contains(key) && request[key].is_string(); }

}  // namespace

std::expected<BridgeRequest, std::string> read_bridge_request(std::string_view message) {
  auto request = parse_json_text(message);
  if (!request || !request->is_object()) return std::unexpected(malformed());
  if (has_text(*request, "invoke")) {
    auto payload = payload_of(*request);
    if (!payload) return std::unexpected(payload.error());
    return CommandCall{(*request)["invoke"].get<std::string>(), std::move(*payload)};
  }
  if (has_text(*request, "op")) {
    // A missing or non-text "event" leaves the name empty.
    std::string event = has_text(*request, "event") ? (*request)["event"].get<std::string>() : std::string();
    return ShellOperation{(*request)["op"].get<std::string>(), std::move(event)};
  }
  return std::unexpected(malformed());
}

}  // namespace korvanta::shell
