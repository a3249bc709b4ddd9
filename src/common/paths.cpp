#include "common/paths.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/utf8.hpp"

namespace korvanta {

Result<Path> app_data_dir(const App& app) {
  auto home = app.data_home();
  if (!home) return std::unexpected("No data folder: " + home.error());
  return *home / kIdentifier;
}

bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

Result<> validate_instance_id(std::string_view id) {
  if (!is_valid_id(id)) return std::unexpected(std::string("Invalid instance id."));
  return {};
}

Result<> validate_server_id(std::string_view id) {
  if (!is_valid_id(id)) return std::unexpected(std::string("Invalid server id."));
  return {};
}

Result<Path> server_dir(const App& app, std::string_view id) {
  if (auto valid = validate_server_id(id); !valid) return std::unexpected(valid.error());
  auto data = app_data_dir(app);
  if (!data) return data;
  return *data / "servers" / id;
}

std::optional<std::string> local_lan_ip() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

  // A UDP connect sends nothing; it only makes the kernel pick the route and the source address.
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(80);
  // A public Internet address: the route to it is the one the LAN address is used on. (A documentation
  // address may take another route, or none, where a network sets one up for that range.)
  ::inet_pton(AF_INET, "1.1.1.1", &probe.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) != 0) return std::nullopt;

  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if (local.sin_family != AF_INET) return std::nullopt;
  const auto first_byte = static_cast<unsigned char>(ntohl(local.sin_addr.s_addr) >> 24);
  if (first_byte == 127 || local.sin_addr.s_addr == 0) return std::nullopt;
  char text[INET_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::string path_text(const Path& path) { return utf8_lossy(path.native()); }

std::string child_path_argument(const Path& path, const Path& working_dir) {
  std::error_code error;
  const Path relative = std::filesystem::relative(path, working_dir, error);
  if (error || relative.empty()) return path.native();
  return relative.native();
}

}  // namespace korvanta
