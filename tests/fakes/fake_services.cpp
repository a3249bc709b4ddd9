#include "fake_services.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "common/endpoints.hpp"
#include "default_routes.hpp"
#include "test_ca.hpp"

namespace korvanta::fakes {

namespace {

// Upper bound on the bytes handed to the sink per provider call, and the block size used when
// hashing pattern bodies.
constexpr std::size_t kWriteChunk = 64 * 1024;
// Bounds every stall wait, so a test that never releases still gets its worker threads back after
// a minute.
constexpr auto kStallLimit = std::chrono::minutes(1);

// Casting to unsigned char keeps negative chars away from std::tolower. Header names are lowered
// here so that LoggedRequest::header can compare exactly.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// mkdtemp fills the XXXXXX in place inside the string's buffer and creates the folder, so the
// returned pattern is the real path.
std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvanta-fakes-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("fakes: no temporary folder");
  return pattern;
}

// The stream state is checked after writing, so a failed open or a failed write both throw.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("fakes: cannot write " + path.string());
}

// Two lower-case hex digits per byte, high nibble first: byte 0xa3 gives "a3", and a 20-byte SHA-1
// digest gives 40 characters.
template <std::size_t N>
std::string hex_of(const unsigned char (&digest)[N]) {
  static const char* const digits = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) text += digits[byte >> 4], text += digits[byte & 15];
  return text;
}

}  // namespace

// Stored names are already lower case, so the caller must pass a lower-case name. With repeated
// headers, the first one wins.
std::optional<std::string> LoggedRequest::header(std::string_view lower_case_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_case_name) return value;
  }
  return std::nullopt;
}

// "/v2/search?query=x" gives "/v2/search". Without a '?', find returns npos and substr keeps the
// whole path.
std::string LoggedRequest::path_only() const { return path.substr(0, path.find('?')); }

Reply Reply::json(const Json& value, int status) {
  return text(to_compact_json(value), status, "application/json");
}

// The body sits behind a shared pointer, so every copy of the Reply a handler returns shares one
// string.
Reply Reply::text(std::string text, int status, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  reply.body = std::make_shared<const std::string>(std::move(text));
  return reply;
}

Reply Reply::bytes(std::string bytes) { return shared_bytes(std::make_shared<const std::string>(std::move(bytes))); }

Reply Reply::shared_bytes(std::shared_ptr<const std::string> bytes) {
  Reply reply;
  reply.body = std::move(bytes);
  return reply;
}

Reply Reply::status_only(int status) {
  Reply reply;
  reply.status = status;
  return reply;
}

// The body stays null; size() and the writer in apply use pattern_size instead.
Reply Reply::pattern(std::uint64_t size) {
  Reply reply;
  reply.pattern_size = size;
  return reply;
}

// There is no body, so apply's empty-reply branch leaves the 3xx response without content.
Reply Reply::redirect(std::string location, int status) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Reply::stall() {
  Reply reply;
  reply.fault = Fault::stall;
  return reply;
}

// These builders are rvalue-qualified so they chain on temporaries, as in
// Reply::pattern(n).cut_after(k).
Reply Reply::without_length() && {
  chunked = true;
  return std::move(*this);
}

Reply Reply::cut_after(std::uint64_t bytes) && {
  cut = bytes;
  return std::move(*this);
}

Reply Reply::stall_after(std::uint64_t bytes) && {
  stall_at = bytes;
  return std::move(*this);
}

Reply Reply::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

// pattern_size takes precedence over body; a null body with no pattern counts as 0.
std::uint64_t Reply::size() const { return pattern_size ? pattern_size : (body ? body->size() : 0); }

// Index 0 gives 3 and index 1 gives 134. Index 4096 gives (4096*131 + 7 + 3) & 0xff = 10, because
// 4096*131 is a multiple of 256.
char pattern_byte(std::uint64_t index) {
  // Varies within and across blocks, so a shifted or repeated block changes the digest.
  return static_cast<char>((index * 131 + (index >> 12) * 7 + 3) & 0xff);
}

// Regenerates the body one block at a time with the same pattern_byte as apply's writer, so memory
// stays at one block whatever the size. Size 0 hashes empty input.
std::string pattern_sha1(std::uint64_t size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr);
  std::string block(kWriteChunk, '\0');
  for (std::uint64_t offset = 0; offset < size; offset += block.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
    for (std::size_t i = 0; i < n; ++i) block[i] = pattern_byte(offset + i);
    EVP_DigestUpdate(context.get(), block.data(), n);
  }
  unsigned char digest[SHA_DIGEST_LENGTH];
  EVP_DigestFinal_ex(context.get(), digest, nullptr);
  return hex_of(digest);
}

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_of(digest);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_of(digest);
}

// Server worker threads call handle concurrently; everything they share goes through mutex.
struct FakeServices::Impl {
  struct Route {
    std::string method;
    std::string service;
    std::string path;
    bool prefix = false;
    Handler handler;
  };

  std::filesystem::path folder;
  std::filesystem::path ca_file;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::vector<LoggedRequest> log;
  // Keyed by remote address and port, so a kept-alive connection sending many requests counts
  // once.
  std::set<std::pair<std::string, int>> connections;
  std::condition_variable stall_changed;
  // Stall waiters remember the value they saw; release_stalls() increments it to wake them all.
  std::uint64_t stall_generation = 0;

  // Walks newest first, so a later registration overrides an earlier one, and HEAD is matched as
  // GET. The handler is returned as a copy so it runs without the lock and may register routes
  // itself.
  std::optional<Handler> find_route(const LoggedRequest& request) {
    std::lock_guard lock(mutex);
    const std::string path = request.path_only();
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
      if (route->method != method || route->service != request.service) continue;
      if (route->prefix ? path.starts_with(route->path) : path == route->path) return route->handler;
    }
    return std::nullopt;
  }

  // Only a release after the generation is read here wakes this waiter; the predicate also absorbs
  // spurious wakeups.
  void wait_for_release() {
    std::unique_lock lock(mutex);
    const auto generation = stall_generation;
    stall_changed.wait_for(lock, kStallLimit, [&] { return stall_generation != generation; });
  }

  // "/modrinth/v2/x?q=1" gives service "modrinth" and path "/v2/x?q=1". "/modrinth" gives path
  // "/", and "/modrinth?x" gives "/?x".
  void handle(const httplib::Request& raw, httplib::Response& response) {
    LoggedRequest request;
    std::string_view target = raw.target;
    target.remove_prefix(std::min<std::size_t>(1, target.size()));
    const auto service_end = target.find_first_of("/?");
    request.service = std::string(target.substr(0, service_end));
    request.path = service_end == std::string_view::npos ? "/" : std::string(target.substr(service_end));
    if (request.path.starts_with('?')) request.path.insert(0, "/");
    request.method = raw.method;
    for (const auto& [name, value] : raw.headers) request.headers.emplace_back(lower(name), value);
    request.body = raw.body;
    {
      // Logging happens before routing, so unmatched 404 requests appear in the log too.
      std::lock_guard lock(mutex);
      log.push_back(request);
      connections.emplace(raw.remote_addr, raw.remote_port);
    }
    // find_route takes the mutex itself, so it is called only after the block above has released
    // it.
    auto handler = find_route(request);
    if (!handler) {
      response.status = 404;
      response.set_content("no fake route for " + request.service + request.path, "text/plain");
      return;
    }
    apply((*handler)(request), response);
  }

  void apply(Reply reply, httplib::Response& response) {
    // Holds this worker until release or the limit, then answers 503 with no body.
    if (reply.fault == Reply::Fault::stall) {
      wait_for_release();
      response.status = 503;
      return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    const std::uint64_t size = reply.size();
    // The lambda captures the reply by value, keeping the body alive after apply returns while the
    // providers run. Each call writes at most kWriteChunk bytes from the given offset.
    auto write = [reply](std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kWriteChunk));
      if (reply.pattern_size) {
        std::string block(n, '\0');
        for (std::size_t i = 0; i < n; ++i) block[i] = pattern_byte(offset + i);
        return sink.write(block.data(), n);
      }
      return sink.write(reply.body->data() + offset, n);
    };
    // With no Content-Length, the provider is called again until offset reaches size, and then
    // done() ends the stream.
    if (reply.chunked) {
      response.set_chunked_content_provider(reply.content_type, [size, write](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
          sink.done();
          return true;
        }
        return write(offset, size - offset, sink);
      });
      return;
    }
    // An empty reply gets empty content with its content type unless it is a bodiless 3xx.
    if (size == 0 && !reply.cut) {
      if (reply.status < 300 || reply.status >= 400 || reply.body) response.set_content("", reply.content_type);
      return;
    }
    // With size 1000 and cut 300, the limit is 300 while Content-Length still says 1000, so the
    // client sees a short body. With stall_at 500 and cut 300, the limit is still 300 and the
    // response stalls there.
    const std::uint64_t limit = std::min({reply.cut.value_or(size), reply.stall_at.value_or(size), size});
    const bool stalls = reply.stall_at.has_value();
    response.set_content_provider(
        size, reply.content_type, [this, limit, stalls, write](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Past the limit the provider fails, and the server drops the connection.
          if (offset >= limit) {
            if (stalls) wait_for_release();
            return false;
          }
          return write(offset, std::min<std::uint64_t>(length, limit - offset), sink);
        });
  }
};

FakeServices::FakeServices() : impl_(std::make_unique<Impl>()) {
  auto certificates = make_test_certificates();
  impl_->folder = make_temp_folder();
  impl_->ca_file = impl_->folder / "ca.pem";
  // The server's own certificate follows the CA's: the web view accepts certificates one by one.
  write_text(impl_->ca_file, certificates.ca_pem() + certificates.server_pem());
  impl_->server = std::make_unique<httplib::SSLServer>(certificates.server.get(), certificates.server_key.get());
  auto& server = *impl_->server;
  if (!server.is_valid()) throw std::runtime_error("fakes: the HTTPS server could not be set up");
  // Enough workers for benchmarks at 32 connections plus stalled requests; reuse connections freely.
  server.new_task_queue = [] { return new httplib::ThreadPool(96); };
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(30);
  server.set_payload_max_length(1 << 30);
  auto handler = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
    impl->handle(request, response);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // The library listens with a backlog of 5, so a burst of new connections loses SYNs and each
  // lost one waits a second for its retry. Keep the listening socket to raise the backlog.
  int listener = -1;
  // The callback runs on the listening socket during bind, recording its descriptor for the listen
  // call below.
  server.set_socket_options([&listener](socket_t socket) {
    httplib::default_socket_options(socket);
    listener = socket;
  });
  impl_->port = server.bind_to_any_port("127.0.0.1");
  // Calling listen again on the bound socket raises its backlog to SOMAXCONN.
  if (impl_->port <= 0 || ::listen(listener, SOMAXCONN) != 0) throw std::runtime_error("fakes: cannot listen on 127.0.0.1");
  // The default routes go in before the serving thread starts.
  install_default_routes(*this);
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // Polls for up to about five seconds and does not throw if the server never reports running.
  for (int waited = 0; !server.is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Stalls are released first; otherwise workers blocked in wait_for_release would hold up stop and
// join for up to a minute. Folder removal ignores errors.
FakeServices::~FakeServices() {
  release_stalls();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(impl_->folder, ignored);
}

std::string FakeServices::origin() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeServices::base_url(std::string_view service) const { return origin() + "/" + std::string(service); }

const std::filesystem::path& FakeServices::ca_file() const { return impl_->ca_file; }

const std::filesystem::path& FakeServices::folder() const { return impl_->folder; }

// Only endpoints whose real address is HTTPS are mapped to this server. Entries from `others` are
// written after them, so they win on a shared name.
std::filesystem::path FakeServices::write_endpoints_file(const std::vector<std::pair<std::string, std::string>>& others) const {
  Json table = Json::object();
  for (const auto& [name, real] : default_endpoints()) {
    if (real.starts_with("https://")) table[name] = base_url(name);
  }
  for (const auto& [name, address] : others) table[name] = address;
  const auto path = impl_->folder / "endpoints.json";
  write_text(path, to_pretty_json(table));
  return path;
}

std::string FakeServices::rewrite_urls(std::string text) const {
  for (const auto& [name, real] : default_endpoints()) {
    const std::string replacement = base_url(name);
    // The search resumes after the inserted replacement, so a replacement that contains the real
    // origin is never scanned again.
    for (auto at = text.find(real); at != std::string::npos; at = text.find(real, at + replacement.size())) {
      text.replace(at, real.size(), replacement);
    }
  }
  return text;
}

void FakeServices::on(std::string method, std::string service, std::string path, Reply reply) {
  // The Reply is captured once and copied for each request; copies share the body.
  on(std::move(method), std::move(service), std::move(path), [reply = std::move(reply)](const LoggedRequest&) { return reply; });
}

void FakeServices::on(std::string method, std::string service, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(service), std::move(path), false, std::move(handler)});
}

void FakeServices::on_prefix(std::string method, std::string service, std::string path_prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(service), std::move(path_prefix), true, std::move(handler)});
}

// Returns a copy taken under the lock, so callers can iterate while the server keeps logging.
std::vector<LoggedRequest> FakeServices::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<LoggedRequest> FakeServices::requests(std::string_view service) const {
  std::vector<LoggedRequest> found;
  for (auto& request : requests()) {
    if (request.service == service) found.push_back(std::move(request));
  }
  return found;
}

std::size_t FakeServices::connections_seen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size();
}

// The generation is bumped under the lock and notify happens after unlocking; waiters recheck it
// in their predicate.
void FakeServices::release_stalls() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->stall_generation;
  }
  impl_->stall_changed.notify_all();
}

void FakeServices::reset() {
  // Stalled requests from the previous test are released before their routes disappear.
  release_stalls();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.clear();
    impl_->log.clear();
    impl_->connections.clear();
  }
  // Runs outside the lock because on() takes the mutex itself.
  install_default_routes(*this);
}

FakeServices& shared_fakes() {
  // The static initializer runs once, even with concurrent first calls. Both variables are set
  // before reload_endpoints so the reread table sees them.
  static FakeServices* const fakes = [] {
    auto* made = new FakeServices();  // leaked: requests may still arrive while the process exits
    ::setenv("KORVANTA_ENDPOINTS", made->write_endpoints_file().c_str(), 1);
    ::setenv("KORVANTA_CA_FILE", made->ca_file().c_str(), 1);
    reload_endpoints();
    const std::string folder = made->folder().string();
    // A static string lets the captureless lambda, which atexit needs as a plain function pointer,
    // reach the path. The instance is never destroyed, so its destructor never removes the folder.
    static std::string folder_to_remove = folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder_to_remove, ignored);
    });
    return made;
  }();
  return *fakes;
}

}  // namespace korvanta::fakes
