#pragma once
// The device-code sign-in's request bodies and the reading of its replies.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "common/paths.hpp"

namespace korvanta {

inline constexpr std::string_view kSignInScope = "XboxLive.signin offline_access";
// Where the user enters the code when the identity platform names no page.
inline constexpr std::string_view kDefaultVerificationUri = "https://www.microsoft.com/link";

struct DeviceCodeInfo {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t interval = 5;
  std::uint64_t expires_in = 900;
};

Json device_code_info_json(const DeviceCodeInfo& info);

// Removes leading and trailing Unicode white space.
std::string trim_client_id(std::string_view client_id);

std::string device_code_request_body(std::string_view client_id);
std::string poll_request_body(std::string_view client_id, std::string_view device_code);
std::string refresh_request_body(std::string_view client_id, std::string_view refresh_token);

// The start reply: its error description, its two codes, and the defaults for the rest.
Result<DeviceCodeInfo> read_device_code_reply(const Json& reply);

// What one poll reply means for the loop.
struct KeepPolling {
  bool slow_down = false;
};
struct PollFailed {
  std::string text;
};
struct PollApproved {};
using PollOutcome = std::variant<KeepPolling, PollFailed, PollApproved>;
PollOutcome read_poll_reply(const Json& reply);

}  // namespace korvanta
