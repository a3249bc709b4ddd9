#include "servers/config_files.hpp"

#include <algorithm>

#include "common/text_files.hpp"

namespace korvanta {

namespace {

bool is_property_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool is_safe_property_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), is_property_key_char);
}

std::string escape_property_value(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    if (c == '\r' || c == '\n') escaped += ' ';
    else if (c == '\\') escaped += "\\\\";
    else if (c == ':') escaped += "\\:";
    else escaped += c;
  }
  return escaped;
}

std::string_view trim_ascii_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  if (lines.empty()) text = "\n";
  return text;
}

// The run fails in the server's console, far from the file: the text says which file and why.
std::string properties_unreadable_text(const std::string& error) {
  if (error == kNotUtf8Text)
    return "Couldn't read server.properties: it isn't valid UTF-8 text. Save it as UTF-8 and start the server again.";
  return "Couldn't read server.properties: " + error;
}

// A server's files are the user's: one linked to another place is rewritten there. A failure
// reaches the server's console, far from the file: the text names it.
Task<Result<>> write_server_file(Path file, std::string text) {
  const std::string name = file.filename().string();
  auto written = co_await write_text_file(std::move(file), std::move(text), LinkAtPath::follow);
  if (!written) co_return std::unexpected("Couldn't write " + name + ": " + written.error());
  co_return written;
}

constexpr std::string_view kProxyHost = "host: 0.0.0.0:";

// A config.yml line that sets the port of a listener on 0.0.0.0.
struct ListenerLine {
  std::string_view indent;
  bool dashed;
  std::string_view after_host;  // the port and whatever follows it
};

std::optional<ListenerLine> listener_line(std::string_view line) {
  const auto indent_end = line.find_first_not_of(" \t");
  if (indent_end == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(indent_end);
  const bool dashed = rest.starts_with("- ") && rest.substr(2).starts_with(kProxyHost);
  if (dashed) rest.remove_prefix(2);
  if (!rest.starts_with(kProxyHost)) return std::nullopt;
  return ListenerLine{line.substr(0, indent_end), dashed, rest.substr(kProxyHost.size())};
}

// The port the first listener on 0.0.0.0 has in the file.
std::string listener_port(const std::vector<std::string_view>& lines) {
  for (const auto line : lines) {
    if (const auto listener = listener_line(line))
      return std::string(listener->after_host.substr(0, listener->after_host.find_first_not_of("0123456789")));
  }
  return {};
}

// The proxy starts with what its file holds whatever happens here; when that is not the port the
// page shows, the notice says which port it keeps and why.
Task<ConfigNotice> rewrite_bungeecord_config(Path server_dir, std::uint16_t port) {
  const Path file = server_dir / "config.yml";
  auto text = co_await read_text_file(file);
  if (!text) co_return "Couldn't read config.yml: " + text.error() + "; the proxy keeps its own port.";
  // Before the proxy's first run there is nothing to adjust; it starts with its own default.
  if (!*text) co_return std::nullopt;
  const auto lines = split_config_lines(**text);
  std::vector<std::string> rewritten;
  for (const auto line : lines) rewritten.push_back(rewrite_proxy_host(line, port));
  if (std::equal(lines.begin(), lines.end(), rewritten.begin(), rewritten.end())) co_return std::nullopt;
  auto written = co_await write_server_file(file, join_lines(rewritten));
  if (written) co_return std::nullopt;
  co_return written.error() + "; the proxy keeps port " + listener_port(lines) + ".";
}

}  // namespace

ServerProperties filter_server_properties(const ServerProperties& properties) {
  ServerProperties kept;
  for (const auto& [key, value] : properties) {
    if (!is_safe_property_key(key) || key == "server-port") continue;
    kept.emplace_back(key, escape_property_value(value));
  }
  return kept;
}

std::vector<std::string_view> split_config_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const bool crlf = text.substr(end).starts_with("\r\n");
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

std::string merge_properties_text(std::string_view text, ServerProperties overrides) {
  std::vector<std::string> lines;
  for (const auto line : split_config_lines(text)) {
    const auto equals = line.find('=');
    if (equals != std::string_view::npos) {
      const auto key = trim_ascii_space(line.substr(0, equals));
      const auto match = std::find_if(overrides.begin(), overrides.end(),
                                      [&](const auto& pair) { return pair.first == key; });
      if (match != overrides.end()) {
        lines.push_back(match->first + "=" + match->second);
        overrides.erase(match);
        continue;
      }
    }
    lines.emplace_back(line);
  }
  for (const auto& [key, value] : overrides) lines.push_back(key + "=" + value);
  return join_lines(lines);
}

std::string rewrite_proxy_host(std::string_view line, std::uint16_t port) {
  const auto listener = listener_line(line);
  if (!listener) return std::string(line);
  return std::string(listener->indent) + (listener->dashed ? "- " : "") + std::string(kProxyHost) +
         std::to_string(port);
}

Task<Result<>> merge_server_properties(Path server_dir, ServerProperties properties, std::uint16_t port) {
  const Path file = server_dir / "server.properties";
  // A file we cannot read as text is never replaced: that would lose the user's settings.
  auto text = co_await read_text_file(file);
  if (!text) co_return std::unexpected(properties_unreadable_text(text.error()));
  auto overrides = filter_server_properties(properties);
  overrides.emplace_back("server-port", std::to_string(port));
  co_return co_await write_server_file(file, merge_properties_text(text->value_or(""), std::move(overrides)));
}

Task<Result<ConfigNotice>> write_config_files(Path server_dir, std::string server_type, std::uint16_t port,
                                              ServerProperties properties) {
  if (server_type == "bungeecord") co_return co_await rewrite_bungeecord_config(server_dir, port);
  if (server_type == "korvanta") co_return std::nullopt;
  if (auto eula = co_await write_server_file(server_dir / "eula.txt", std::string(kEulaText)); !eula)
    co_return std::unexpected(eula.error());
  if (auto merged = co_await merge_server_properties(std::move(server_dir), std::move(properties), port); !merged)
    co_return std::unexpected(merged.error());
  co_return std::nullopt;
}

}  // namespace korvanta
