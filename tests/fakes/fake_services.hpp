#pragma once
// Fake outside services for tests and benchmarks: one HTTPS server on 127.0.0.1 (cpp-httplib) with
// a certificate authority made at start, trusted by the HTTP client through KORVANTA_CA_FILE.
//
// Every endpoint name maps to its own path prefix on the one server: endpoint("modrinth") becomes
// "https://127.0.0.1:<port>/modrinth", so services never clash and the log tells them apart.
//
// Using it from a test:
//
//   auto& fakes = korvanta::fakes::shared_fakes();   // process-wide; endpoints already point at it
//   fakes.reset();                                     // default routes only, empty log
//   fakes.on("GET", "modrinth", "/v2/project/abc", Reply::json(document));
//   fakes.on("POST", "xbox_xsts", "/xsts/authorize", [](const LoggedRequest& request) {
//     return Reply::json(answer, 401);                 // scripted: decides per request
//   });
//   ... run the code under test ...
//   auto seen = fakes.requests("modrinth");           // method, path with query, headers, body
//
// Routes match the method and the path without its query; the newest matching route wins, so a
// test overrides a default route by registering the same path. on_prefix() serves a whole tree.
// An unmatched request gets 404. Faults are replies too: Reply::stall(), .cut_after(n),
// .stall_after(n), .without_length(), Reply::redirect(...), Reply::pattern(size) for large bodies.
//
// Adding a service's default routes: write tests/fakes/<service>_routes.cpp with
// `void add_<service>_routes(FakeServices&)`, declare it in default_routes.hpp and add one line to
// install_default_routes() in default_routes.cpp. Documents that carry full URLs of real services
// go through rewrite_urls() so that callers simply follow them to the fake.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace korvanta::fakes {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct LoggedRequest {
  std::string service;  // the endpoint name (the first path element)
  std::string method;
  std::string path;     // below the service prefix, with the query ("/v2/search?query=x")
  Headers headers;      // names in lower case
  std::string body;

  std::optional<std::string> header(std::string_view lower_case_name) const;
  // The path without its query.
  std::string path_only() const;
};

struct Reply {
  enum class Fault { none, stall };

  int status = 200;
  std::string content_type = "application/octet-stream";
  Headers headers;
  std::shared_ptr<const std::string> body;  // null: empty, unless pattern_size is set
  std::uint64_t pattern_size = 0;           // a generated body of this many bytes (see pattern_byte)
  bool chunked = false;                     // no Content-Length: chunked transfer encoding
  std::optional<std::uint64_t> cut;         // announce the full length, send this many bytes, close
  std::optional<std::uint64_t> stall_at;    // send this many bytes, then stall until released, then close
  Fault fault = Fault::none;

  static Reply json(const Json& value, int status = 200);
  static Reply text(std::string text, int status = 200, std::string content_type = "text/plain");
  static Reply bytes(std::string bytes);
  static Reply shared_bytes(std::shared_ptr<const std::string> bytes);
  static Reply status_only(int status);
  static Reply pattern(std::uint64_t size);
  static Reply redirect(std::string location, int status = 302);
  // Sends nothing until release_stalls() or reset() (bounded to a minute), then closes.
  static Reply stall();

  Reply without_length() &&;
  Reply cut_after(std::uint64_t bytes) &&;
  Reply stall_after(std::uint64_t bytes) &&;
  Reply with_header(std::string name, std::string value) &&;

  std::uint64_t size() const;
};

// Byte `index` of a Reply::pattern body; pattern_sha1(size) is the SHA-1 of such a body.
char pattern_byte(std::uint64_t index);
std::string pattern_sha1(std::uint64_t size);
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

using Handler = std::function<Reply(const LoggedRequest&)>;

class FakeServices {
 public:
  // Starts serving on 127.0.0.1 at an ephemeral port, with a fresh CA in a temporary folder.
  FakeServices();
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::string origin() const;                             // https://127.0.0.1:<port>
  std::string base_url(std::string_view service) const;  // origin + "/" + service
  const std::filesystem::path& ca_file() const;
  const std::filesystem::path& folder() const;           // the temporary folder, removed at the end

  // Writes a KORVANTA_ENDPOINTS file mapping every HTTPS endpoint name to this server, plus `others`
  // (the services that are not HTTPS: {"tunnel_relay", "tcp://127.0.0.1:<port>"}, ...).
  std::filesystem::path write_endpoints_file(const std::vector<std::pair<std::string, std::string>>& others = {}) const;
  // Replaces every real service origin in `text` by this server's base URL of that service.
  std::string rewrite_urls(std::string text) const;

  void on(std::string method, std::string service, std::string path, Reply reply);
  void on(std::string method, std::string service, std::string path, Handler handler);
  void on_prefix(std::string method, std::string service, std::string path_prefix, Handler handler);

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests(std::string_view service) const;
  // How many distinct client connections sent requests since the start or the last reset().
  std::size_t connections_seen() const;

  void release_stalls();
  // Drops every route and the log, releases stalls, then installs the default routes again.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide fake, started on first use: KORVANTA_ENDPOINTS and KORVANTA_CA_FILE are set and
// the endpoint table is read again, so every later request of the code under test lands here.
FakeServices& shared_fakes();

}  // namespace korvanta::fakes
