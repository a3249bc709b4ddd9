#pragma once
// The page's request to start a server.

#include <cstdint>
#include <expected>
#include <string>

#include "common/json.hpp"
#include "servers/config_files.hpp"

namespace korvanta {

struct StartConfig {
  std::string id;
  std::string server_type;
  std::uint16_t port = 0;
  std::uint32_t memory_mb = 0;
  std::string java_path;
  bool eula_accepted = false;
  ServerProperties properties;
  std::string jvm_args;
  bool aikar_flags = false;
  bool auto_restart = false;

  // Keys other than the record's are ignored; the messages read like a typed JSON reader's.
  static std::expected<StartConfig, std::string> from_json(const Json& value);
};

}  // namespace korvanta
