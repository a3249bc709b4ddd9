#pragma once
// The relay's wire format: NUL-ended JSON frames holding externally tagged messages.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

inline constexpr std::uint16_t kTunnelControlPort = 7835;
inline constexpr auto kTunnelNetworkTimeout = std::chrono::seconds(3);
inline constexpr std::size_t kTunnelMaxFrameLength = 256;
inline constexpr std::size_t kTunnelReadBuffer = 8 * 1024;

inline constexpr std::string_view kFrameErrorText = "frame error, invalid byte length";
inline constexpr std::string_view kParseErrorText = "unable to parse message";

struct TunnelClientMessage {
  enum class Kind { hello, accept };
  Kind kind;
  std::uint16_t port = 0;  // hello: the public port wanted, 0 for any
  std::string id;          // accept: the incoming connection's id
};

struct TunnelServerMessage {
  enum class Kind { challenge, hello, heartbeat, connection, error };
  Kind kind = Kind::heartbeat;
  std::uint16_t port = 0;  // hello: the assigned public port
  std::string text;        // challenge and connection: the UUID, lower-case hyphenated; error: the report
};

// Any standard text form of a UUID, written back lower-case and hyphenated.
std::optional<std::string> canonical_uuid(std::string_view text);

// Compact JSON of the message, without the NUL.
std::string encode_client_message(const TunnelClientMessage& message);

// One frame's text: a message, none for the literal null, or unparseable (the error).
enum class ParsedFrame { message, none, invalid };
ParsedFrame parse_server_message(std::string_view frame, TunnelServerMessage& out);

// Takes the next frame off the front of `buffer` when a NUL is within reach.
enum class FrameScan { complete, incomplete, too_long };
FrameScan take_frame(std::string& buffer, std::string& frame);

}  // namespace korvanta
