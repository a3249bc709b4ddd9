/*
 * Converts between relay messages and their JSON text, and cuts NUL-ended frames off a read
 * buffer. Client messages encode as a one-member object keyed by kind. A server frame parses as a
 * literal null, the bare string "Heartbeat", or a one-member object whose key picks the kind and
 * whose value is checked for that kind. UUIDs from Challenge and Connection pass through
 * canonical_uuid before they are stored as the message text.
 */
#include "servers/tunnel/tunnel_messages.hpp"

#include <algorithm>
#include <cctype>

#include "common/json.hpp"
#include "common/json_read.hpp"

namespace korvanta {

namespace {

bool all_hex(std::string_view text) {
  // Accepts either case; the lambda takes unsigned char so bytes above 127 are valid input to
  // isxdigit.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::optional<std::string> hyphenated_uuid(std::string_view text) {
  // Only the 8-4-4-4-12 layout passes: 36 characters, hyphens at 8, 13, 18 and 23, and 32 hex
  // digits elsewhere, so an extra hyphen drops the digit count below 32.
  if (text.size() != 36) return std::nullopt;
  for (std::size_t at : {8u, 13u, 18u, 23u})
    if (text[at] != '-') return std::nullopt;
  std::string digits;
  for (char c : text)
    if (c != '-') digits += c;
  if (digits.size() != 32 || !all_hex(digits)) return std::nullopt;
  std::string out(text);
  // Lower-cases the hex digits, so "ABCDEF01-…" becomes "abcdef01-…".
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> uuid_content(const Json& value) {
  // A number or object is invalid rather than converted.
  if (!value.is_string()) return std::nullopt;
  return canonical_uuid(value.get_ref<const std::string&>());
}

}  // namespace

std::optional<std::string> canonical_uuid(std::string_view text) {
  if (text.size() == 32) {
    // 32 bare hex digits are split 8-4-4-4-12 and then go through the same checks as a hyphenated
    // form.
    if (!all_hex(text)) return std::nullopt;
    std::string hyphenated;
    hyphenated.append(text.substr(0, 8)).append("-").append(text.substr(8, 4)).append("-");
    hyphenated.append(text.substr(12, 4)).append("-").append(text.substr(16, 4)).append("-").append(text.substr(20));
    return hyphenated_uuid(hyphenated);
  }
  // The urn:uuid: prefix and the braces are stripped down to the 36-character core; any other text
  // must already be hyphenated.
  if (text.starts_with("urn:uuid:")) return hyphenated_uuid(text.substr(9));
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated_uuid(text.substr(1, 36));
  return hyphenated_uuid(text);
}

std::string encode_client_message(const TunnelClientMessage& message) {
  Json json = Json::object();
  // For example, a hello for port 0 encodes as {"Hello":0}, and an accept as {"Accept":"<id>"}.
  switch (message.kind) {
    case TunnelClientMessage::Kind::hello:
      json["Hello"] = message.port;
      break;
    case TunnelClientMessage::Kind::accept:
      json["Accept"] = message.id;
      break;
  }
  return to_compact_json(json);
}

ParsedFrame parse_server_message(std::string_view frame, TunnelServerMessage& out) {
  const auto parsed = parse_json_text(frame);
  if (!parsed) return ParsedFrame::invalid;
  const Json& json = *parsed;
  // A literal null is none, not invalid.
  if (json.is_null()) return ParsedFrame::none;
  if (json.is_string()) {
    if (json.get_ref<const std::string&>() != "Heartbeat") return ParsedFrame::invalid;
    out = {TunnelServerMessage::Kind::heartbeat, 0, {}};
    return ParsedFrame::message;
  }
  // Externally tagged: exactly one member, so {} or an object with two keys is invalid.
  if (!json.is_object() || json.size() != 1) return ParsedFrame::invalid;
  // Named: `*items().begin()` is a reference into the temporary iterator itself.
  const auto member = json.begin();
  const std::string& kind = member.key();
  const Json& content = member.value();
  using Kind = TunnelServerMessage::Kind;
  if (kind == "Hello") {
    // Negative, fractional or over-65535 values are rejected before narrowing to 16 bits.
    if (!content.is_number_unsigned() || content.get<std::uint64_t>() > 65535) return ParsedFrame::invalid;
    out = {Kind::hello, static_cast<std::uint16_t>(content.get<std::uint64_t>()), {}};
  } else if (kind == "Heartbeat") {
    if (!content.is_null()) return ParsedFrame::invalid;
    out = {Kind::heartbeat, 0, {}};
  } else if (kind == "Challenge" || kind == "Connection") {
    auto id = uuid_content(content);
    if (!id) return ParsedFrame::invalid;
    out = {kind == "Challenge" ? Kind::challenge : Kind::connection, 0, std::move(*id)};
  } else if (kind == "Error") {
    if (!content.is_string()) return ParsedFrame::invalid;
    out = {Kind::error, 0, content.get<std::string>()};
  } else {
    return ParsedFrame::invalid;
  }
  return ParsedFrame::message;
}

FrameScan take_frame(std::string& buffer, std::string& frame) {
  // Searches at most kTunnelMaxFrameLength + 1 bytes. With the limit of 256, a NUL at index 256
  // still completes a 256-byte frame. A buffer of 257 or more bytes with no NUL in that reach is
  // too_long.
  const std::size_t reach = std::min(buffer.size(), kTunnelMaxFrameLength + 1);
  const auto end = std::string_view(buffer).substr(0, reach).find('\0');
  if (end != std::string_view::npos) {
    frame.assign(buffer, 0, end);
    // Removes the frame and its NUL, so the buffer starts at the next frame.
    buffer.erase(0, end + 1);
    return FrameScan::complete;
  }
  return buffer.size() > kTunnelMaxFrameLength ? FrameScan::too_long : FrameScan::incomplete;
}

}  // namespace korvanta
