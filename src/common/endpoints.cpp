/*
 * Holds each outside service's base URL: a fixed default list, overridden or extended by a JSON
 * file named in the environment, plus an optional extra CA bundle path. The table is built lazily
 * once under a mutex and published through an atomic pointer. A reload publishes a new table and
 * never frees the old one, so references handed out earlier stay valid. `rewrite_endpoint_url`
 * maps a URL with a default origin onto that service's current entry.
 */
#include "common/endpoints.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json_read.hpp"

namespace korvanta {

namespace {

// The real services. Hosts come from each service's public documentation.
const std::pair<const char*, const char*> kDefaults[] = {
    {"piston_meta", "https://piston-meta.mojang.com"},
    {"piston_data", "https://piston-data.mojang.com"},
    {"libraries", "https://libraries.minecraft.net"},
    {"resources", "https://resources.download.minecraft.net"},
    {"adoptium", "https://api.adoptium.net"},
    {"microsoft_login", "https://login.microsoftonline.com"},
    {"xbox_user", "https://user.auth.xboxlive.com"},
    {"xbox_xsts", "https://xsts.auth.xboxlive.com"},
    {"minecraft_services", "https://api.minecraftservices.com"},
    {"fabric_meta", "https://meta.fabricmc.net"},
    {"fabric_maven", "https://maven.fabricmc.net"},
    {"quilt_meta", "https://meta.quiltmc.org"},
    {"quilt_maven", "https://maven.quiltmc.org"},
    {"forge_files", "https://files.minecraftforge.net"},
    {"forge_maven", "https://maven.minecraftforge.net"},
    {"neoforge_maven", "https://maven.neoforged.net"},
    {"modrinth", "https://api.modrinth.com"},
    {"curseforge", "https://api.curseforge.com"},
    {"papermc", "https://fill.papermc.io"},
    {"purpur", "https://api.purpurmc.org"},
    {"leaf", "https://api.leafmc.one"},
    {"sponge", "https://dl-api.spongepowered.org"},
    {"bungeecord", "https://ci.md-5.net"},
    {"spigot", "https://hub.spigotmc.org"},
    // Plain TCP, not a URL the HTTP client uses: the public tunnel relay's host and control port.
    {"tunnel_relay", "tcp://bore.pub:7835"},
    // Not a URL either: the local SSDP daemon's socket, which the router search asks before it
    // sends its own search (the UPnP client's default place).
    {"ssdp_daemon", "unix:/var/run/minissdpd.sock"},
};

// Defaults come first in list order, then names that only the override file adds.
struct Table {
  std::vector<std::pair<std::string, std::string>> entries;  // name, base URL
  std::optional<Path> ca_file;
};

[[noreturn]] void fatal(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::abort();
}

std::string without_trailing_slash(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

Table read_table() {
  Table table;
  for (const auto& [name, url] : kDefaults) table.entries.emplace_back(name, url);
  if (const char* file = std::getenv("KORVANTA_ENDPOINTS"); file && *file) {
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto overrides = parse_json_text(text);
    // A file that cannot be opened, does not parse, or is not an object at top level aborts the
    // process instead of falling back to the defaults.
    if (!in || !overrides || !overrides->is_object())
      fatal(std::string("KORVANTA_ENDPOINTS: no JSON object in ") + file);
    for (const auto& [name, value] : overrides->items()) {
      if (!value.is_string()) fatal("KORVANTA_ENDPOINTS: the URL of " + name + " is not text");
      std::string url = without_trailing_slash(value.get<std::string>());
      bool replaced = false;
      for (auto& entry : table.entries) {
        // A known name has its URL replaced in place. An unknown name is appended, so the file may
        // add services that have no default.
        if (entry.first == name) entry.second = url, replaced = true;
      }
      if (!replaced) table.entries.emplace_back(name, std::move(url));
    }
  }
  if (const char* ca = std::getenv("KORVANTA_CA_FILE"); ca && *ca) table.ca_file = Path(ca);
  return table;
}

std::mutex reload_mutex;
// Published with release and read with acquire, so a reader that sees the pointer also sees the
// fully built table.
std::atomic<const Table*> current{nullptr};

const Table& table() {
  if (const Table* loaded = current.load(std::memory_order_acquire)) return *loaded;
  std::lock_guard lock(reload_mutex);
  // Checked again under the lock, so two first callers build only one table.
  if (!current.load()) current.store(new Table(read_table()), std::memory_order_release);
  return *current.load();
}

// "https://host[:port]" of a URL, or empty when it has none.
std::string_view origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path_start);
}

}  // namespace

// An unknown name aborts the process.
const std::string& endpoint(std::string_view name) {
  for (const auto& entry : table().entries) {
    if (entry.first == name) return entry.second;
  }
  fatal("unknown endpoint " + std::string(name));
}

std::vector<std::pair<std::string, std::string>> default_endpoints() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, url] : kDefaults) entries.emplace_back(name, url);
  return entries;
}

std::string rewrite_endpoint_url(std::string_view url) {
  const std::string_view origin = origin_of(url);
  // Exact string match against default origins, so a differing port or letter case leaves the URL
  // unchanged. The path and query are kept after the new origin.
  for (const auto& [name, real] : kDefaults) {
    if (origin == real) return endpoint(name) + std::string(url.substr(origin.size()));
  }
  return std::string(url);
}

std::optional<Path> extra_ca_file() { return table().ca_file; }

// Takes the same mutex as the first build, so a reload cannot race it.
void reload_endpoints() {
  std::lock_guard lock(reload_mutex);
  // The old table is kept: callers may still hold references into it.
  current.store(new Table(read_table()), std::memory_order_release);
}

}  // namespace korvanta
