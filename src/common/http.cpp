#include "common/http.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "common/endpoints.hpp"
#include "common/json_read.hpp"
#include "common/url_encoding.hpp"

namespace korvanta {

namespace {

[[noreturn]] void fail_to_build() {
  std::fputs("failed to build HTTP client\n", stderr);
  std::abort();
}

// How much of a streamed body may wait for its reader before the transfer pauses.
constexpr std::size_t kStreamBufferLimit = 1 << 20;

std::string reply_too_large_text() {
  return "response body larger than " + std::to_string(kReplyBodyLimit >> 20) + " MiB";
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class Engine;

// One request in the multi handle. The engine's thread drives curl; the reader waits on `wake`.
struct Transfer : std::enable_shared_from_this<Transfer> {
  explicit Transfer(std::size_t limit) : buffer_limit(limit), wake(runtime(), 1) {}
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  void notify() { wake.try_send(boost::system::error_code{}); }

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  const std::size_t buffer_limit;
  char error[CURL_ERROR_SIZE] = {};
  Wake wake;
  Engine* engine = nullptr;   // the one driving it, chosen when it starts
  bool news_pending = false;  // the engine's thread only

  std::mutex mutex;  // guards everything below
  Headers headers;
  long status = 0;
  std::optional<std::uint64_t> length;
  bool headers_done = false;
  bool finished = false;
  std::string failure;  // set when the transfer ended with an error
  std::string body;
  bool paused = false;
};

// An engine's multi handle runs on a thread of its own: that keeps curl's work (TLS records, socket
// buffers, curl's state) warm in one core's cache and out of the queue of task handlers; on the
// shared runtime behind a strand, cold downloads ran at about half the speed.
asio::io_context& start_loop() {
  auto* loop = new asio::io_context(1);  // leaked with the engine
  std::thread([loop] {
    const auto work = asio::make_work_guard(*loop);
    for (;;) {
      try {
        loop->run();
        return;
      } catch (...) {
        // A handler threw: keep the engine alive, as the runtime does.
      }
    }
  }).detach();
  return *loop;
}

// How many engines share the requests: one engine's thread does all of curl's work for its
// transfers (TLS above all), and many downloads at once kept a single one busy near a whole core.
// Half the cores, so the file writes and checks of the downloads keep the other half.
std::size_t engine_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

class Engine {
 public:
  // Starts `transfer` on the engine with the fewest transfers in flight. Each engine keeps its own
  // connections; a transfer that ended frees its engine's count, so the next one goes where an idle
  // connection most likely waits.
  static void start(std::shared_ptr<Transfer> transfer) {
    const auto& engines = all();
    Engine* chosen = engines.front();
    for (Engine* engine : engines)
      if (engine->in_flight_ < chosen->in_flight_) chosen = engine;
    chosen->add(std::move(transfer));
  }

  // The engines, started on first use together with curl's global set-up, which must come before
  // the first handle is made.
  static const std::vector<Engine*>& all() {
    static const auto* const engines = [] {
      if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail_to_build();
      auto* made = new std::vector<Engine*>(engine_count());  // leaked: transfers may outlive main
      for (auto& engine : *made) engine = new Engine();
      return made;
    }();
    return *engines;
  }

  // Removes a transfer at once; its connection stays usable only if curl can tell it is clean.
  void remove(std::shared_ptr<Transfer> transfer) {
    asio::post(loop_, [this, transfer = std::move(transfer)] {
      if (transfers_.erase(transfer->easy) != 0) {
        curl_multi_remove_handle(multi_, transfer->easy);
        --in_flight_;
      }
    });
  }

  void resume(std::shared_ptr<Transfer> transfer) {
    asio::post(loop_, [this, transfer = std::move(transfer)] {
      if (transfers_.contains(transfer->easy)) {
        curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
        drain_messages();
        deliver_news();
      }
    });
  }

  // For curl's callbacks: the reader is woken once the current curl call has returned, so headers,
  // body and end that arrive together cost one thread wake-up instead of several.
  void announce(Transfer& transfer) {
    if (!std::exchange(transfer.news_pending, true)) announced_.push_back(transfer.shared_from_this());
  }

 private:
  using Clock = asio::steady_timer::clock_type;

  struct Socket {
    Socket(asio::io_context& loop, curl_socket_t fd) : descriptor(loop, fd), fd(fd) {}
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    int wanted = 0;
    bool reading = false;
    bool writing = false;
    bool closed = false;
  };

  Engine() : loop_(start_loop()), timer_(loop_) {
    std::signal(SIGPIPE, SIG_IGN);
    multi_ = curl_multi_init();
    if (!multi_) fail_to_build();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Keep idle connections for reuse; curl's default shrinks with the number of live requests.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 256L);
  }

  void add(std::shared_ptr<Transfer> transfer) {
    transfer->engine = this;
    ++in_flight_;
    asio::post(loop_, [this, transfer = std::move(transfer)] {
      if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
        --in_flight_;
        std::lock_guard lock(transfer->mutex);
        transfer->finished = true;
        transfer->failure = "couldn't start the request";
        transfer->notify();
        return;
      }
      transfers_.emplace(transfer->easy, transfer);
    });
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* engine_ptr, void*) {
    auto& engine = *static_cast<Engine*>(engine_ptr);
    auto found = engine.sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
      if (found != engine.sockets_.end()) {
        found->second->closed = true;
        // curl owns and closes the descriptor; we only stop watching it.
        found->second->descriptor.release();
        engine.sockets_.erase(found);
      }
      return 0;
    }
    if (found == engine.sockets_.end()) {
      found = engine.sockets_.emplace(fd, std::make_shared<Socket>(engine.loop_, fd)).first;
    }
    found->second->wanted = what;
    engine.watch(found->second);
    return 0;
  }

  // curl moves its deadline on almost every call; re-arming an asio timer each time costs a reactor
  // round trip. The timer is moved only when the deadline comes earlier; a wake-up before a later
  // deadline just waits again, and an immediate deadline is a plain post.
  static int on_timer(CURLM*, long timeout_ms, void* engine_ptr) {
    auto& engine = *static_cast<Engine*>(engine_ptr);
    if (timeout_ms < 0) {
      engine.deadline_.reset();
    } else if (timeout_ms == 0) {
      engine.deadline_.reset();
      engine.post_timeout();
    } else {
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      engine.deadline_ = deadline;
      if (!engine.timer_armed_ || deadline < engine.timer_.expiry()) engine.arm_timer(deadline);
    }
    return 0;
  }

  void post_timeout() {
    if (std::exchange(timeout_posted_, true)) return;
    asio::post(loop_, [this] {
      timeout_posted_ = false;
      act(CURL_SOCKET_TIMEOUT, 0);
    });
  }

  void arm_timer(Clock::time_point when) {
    timer_armed_ = true;
    timer_.expires_at(when);
    timer_.async_wait([this](boost::system::error_code ec) {
      if (ec) return;  // moved to an earlier deadline by a newer wait
      timer_armed_ = false;
      if (!deadline_) return;
      if (Clock::now() < *deadline_) return arm_timer(*deadline_);
      deadline_.reset();
      act(CURL_SOCKET_TIMEOUT, 0);
    });
  }

  void watch(const std::shared_ptr<Socket>& socket) {
    using Descriptor = asio::posix::stream_descriptor;
    if ((socket->wanted & CURL_POLL_IN) && !socket->reading) {
      socket->reading = true;
      socket->descriptor.async_wait(Descriptor::wait_read, [this, socket](boost::system::error_code ec) {
        socket->reading = false;
        if (socket->closed || ec == asio::error::operation_aborted) return;
        act(socket->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN);
        if (!socket->closed) watch(socket);
      });
    }
    if ((socket->wanted & CURL_POLL_OUT) && !socket->writing) {
      socket->writing = true;
      socket->descriptor.async_wait(Descriptor::wait_write, [this, socket](boost::system::error_code ec) {
        socket->writing = false;
        if (socket->closed || ec == asio::error::operation_aborted) return;
        act(socket->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT);
        if (!socket->closed) watch(socket);
      });
    }
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    drain_messages();
    deliver_news();
  }

  void drain_messages() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = transfers_.find(message->easy_handle);
      if (found == transfers_.end()) continue;
      const auto transfer = found->second;
      const CURLcode result = message->data.result;
      transfers_.erase(found);
      curl_multi_remove_handle(multi_, transfer->easy);
      --in_flight_;
      {
        std::lock_guard lock(transfer->mutex);
        transfer->finished = true;
        if (result != CURLE_OK) {
          transfer->failure = transfer->error[0] ? std::string(transfer->error) : curl_easy_strerror(result);
        }
      }
      announce(*transfer);
    }
  }

  void deliver_news() {
    for (const auto& transfer : announced_) {
      transfer->news_pending = false;
      transfer->notify();
    }
    announced_.clear();
  }

  asio::io_context& loop_;
  std::atomic<int> in_flight_ = 0;  // transfers added and not yet finished or removed
  asio::steady_timer timer_;
  bool timer_armed_ = false;
  bool timeout_posted_ = false;
  std::optional<Clock::time_point> deadline_;  // curl's, when it wants one
  CURLM* multi_ = nullptr;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;
  std::vector<std::shared_ptr<Transfer>> announced_;
};

// Marks the end of the final response's headers: not an interim 1xx, not a redirect curl follows.
void finish_headers_locked(Transfer& transfer) {
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.status);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) transfer.length = static_cast<std::uint64_t>(length);
  transfer.headers_done = true;
}

bool is_followed_redirect(const Transfer& transfer, long status) {
  if (status < 300 || status > 399) return false;
  return std::any_of(transfer.headers.begin(), transfer.headers.end(),
                     [](const auto& header) { return header.first == "location"; });
}

size_t on_header(char* data, size_t size, size_t count, void* transfer_ptr) {
  auto& transfer = *static_cast<Transfer*>(transfer_ptr);
  const std::string_view line(data, size * count);
  std::lock_guard lock(transfer.mutex);
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();
  } else if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !is_followed_redirect(transfer, status) && !transfer.headers_done) {
      finish_headers_locked(transfer);
      transfer.engine->announce(transfer);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* transfer_ptr) {
  auto& transfer = *static_cast<Transfer*>(transfer_ptr);
  {
    std::lock_guard lock(transfer.mutex);
    if (!transfer.headers_done) finish_headers_locked(transfer);
    if (transfer.body.size() >= transfer.buffer_limit) {
      // curl keeps these bytes and offers them again once the reader has caught up.
      transfer.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer.body.append(data, size * count);
  }
  transfer.engine->announce(transfer);
  return size * count;
}

// Host descriptors are close-on-exec, curl's sockets included.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

CURLcode add_extra_certificates(CURL*, void* ssl_ctx, void*) {
  const auto file = extra_ca_file();
  if (!file) return CURLE_OK;
  BIO* bio = BIO_new_file(file->c_str(), "r");
  if (!bio) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
  ERR_clear_error();  // the read loop ends on an "end of file" error
  BIO_free(bio);
  return CURLE_OK;
}

// Removes an unfinished transfer from the multi handle when its reader goes away (ends or aborts).
class TransferOwner {
 public:
  explicit TransferOwner(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
  TransferOwner(TransferOwner&&) = default;
  ~TransferOwner() {
    if (transfer_ && !finished()) transfer_->engine->remove(std::move(transfer_));
  }
  Transfer& operator*() const { return *transfer_; }
  Transfer* operator->() const { return transfer_.get(); }
  const std::shared_ptr<Transfer>& shared() const { return transfer_; }

 private:
  // A finished transfer has already left the multi handle: the engine need not be woken for it.
  bool finished() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->finished;
  }

  std::shared_ptr<Transfer> transfer_;
};

Task<void> wait_for_news(Transfer& transfer) { co_await transfer.wake.async_receive(asio::use_awaitable); }

class CurlBodyStream final : public BodyStream {
 public:
  explicit CurlBodyStream(TransferOwner transfer) : transfer_(std::move(transfer)) {}

  long status() const override { return transfer_->status; }
  std::optional<std::uint64_t> content_length() const override { return transfer_->length; }

  Task<Result<std::string>> next_chunk() override {
    for (;;) {
      bool resume = false;
      {
        std::lock_guard lock(transfer_->mutex);
        if (!transfer_->body.empty()) {
          std::string chunk = std::exchange(transfer_->body, {});
          resume = std::exchange(transfer_->paused, false);
          if (resume) transfer_->engine->resume(transfer_.shared());
          co_return chunk;
        }
        if (transfer_->finished) {
          if (!transfer_->failure.empty()) co_return std::unexpected(transfer_->failure);
          co_return std::string();
        }
      }
      co_await wait_for_news(*transfer_);
    }
  }

 private:
  TransferOwner transfer_;
};

// Reads a body whole into memory. One larger than kReplyBodyLimit is refused by the length it
// announces, before a byte is read, or else cut as soon as it passes the limit; the caller then
// drops the stream, which ends the transfer.
Task<Result<std::string>> read_whole_body(BodyStream& body) {
  if (body.content_length() > kReplyBodyLimit) co_return std::unexpected(reply_too_large_text());
  std::string text;
  if (const auto announced = body.content_length()) text.reserve(static_cast<std::size_t>(*announced));
  for (;;) {
    auto chunk = co_await body.next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (chunk->empty()) co_return text;
    if (chunk->size() > kReplyBodyLimit - text.size()) co_return std::unexpected(reply_too_large_text());
    text += *chunk;
  }
}

void set_method_and_body(CURL* easy, const HttpRequest& request) {
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
  }
  if (request.method == "GET") {
    if (!request.body) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    else curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    if (!request.body) curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0}), curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, "");
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

std::shared_ptr<Transfer> make_transfer(const HttpRequest& request, const std::string& user_agent, std::size_t limit) {
  auto transfer = std::make_shared<Transfer>(limit);
  CURL* easy = curl_easy_init();
  if (!easy) fail_to_build();
  transfer->easy = easy;
  // Addresses from services' replies may hold blanks and other characters curl refuses.
  curl_easy_setopt(easy, CURLOPT_URL, request_address(request.url).c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Every outside service speaks HTTPS; a redirect never downgrades to plain HTTP.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // No time-outs: curl's built-in connect limit is lifted as far as it goes.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::numeric_limits<int>::max()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  // curl reuses a loaded store for new connections only when it comes from a bundle file alone;
  // with the system folder as well it parses the whole bundle on every handshake.
  if (curl_version_info(CURLVERSION_NOW)->cainfo) curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  if (extra_ca_file()) curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_certificates);
  for (const auto& [name, value] : request.headers) {
    transfer->header_list = curl_slist_append(transfer->header_list, (name + ": " + value).c_str());
  }
  if (transfer->header_list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);
  set_method_and_body(easy, request);
  return transfer;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(std::string user_agent) : user_agent_(std::move(user_agent)) { Engine::all(); }

  Task<Result<HttpResponse>> send(HttpRequest request) override {
    // A reply to HEAD announces the length of a body it never sends.
    const bool has_body = request.method != "HEAD";
    auto opened = co_await start(request, kStreamBufferLimit);
    if (!opened) co_return std::unexpected(opened.error());
    HttpResponse response;
    response.status = (**opened)->status;
    {
      std::lock_guard lock((**opened)->mutex);
      response.headers = (**opened)->headers;
    }
    CurlBodyStream body(std::move(**opened));
    if (!has_body) co_return response;
    auto text = co_await read_whole_body(body);
    if (!text) co_return std::unexpected(text.error());
    response.body = std::move(*text);
    co_return response;
  }

  Task<Result<std::unique_ptr<BodyStream>>> open(HttpRequest request) override {
    auto opened = co_await start(request, kStreamBufferLimit);
    if (!opened) co_return std::unexpected(opened.error());
    std::unique_ptr<BodyStream> stream = std::make_unique<CurlBodyStream>(std::move(**opened));
    co_return std::move(stream);
  }

 private:
  // Starts the transfer and waits for the final response's headers (or the end of the transfer).
  Task<Result<std::unique_ptr<TransferOwner>>> start(const HttpRequest& request, std::size_t limit) {
    auto owner = std::make_unique<TransferOwner>(make_transfer(request, user_agent_, limit));
    Engine::start((*owner).shared());
    for (;;) {
      {
        std::lock_guard lock((**owner).mutex);
        // Once the headers are in, a later failure belongs to the body: the stream reports it.
        if ((**owner).headers_done) break;
        if ((**owner).finished && !(**owner).failure.empty()) co_return std::unexpected((**owner).failure);
        if ((**owner).finished) break;
      }
      co_await wait_for_news(**owner);
    }
    co_return owner;
  }

  std::string user_agent_;
};

std::string_view reason_phrase(long status) {
  static const std::unordered_map<long, std::string_view> phrases = {
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {418, "I'm a teapot"}, {422, "Unprocessable Entity"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {511, "Network Authentication Required"}};
  const auto found = phrases.find(status);
  return found == phrases.end() ? std::string_view("<unknown status code>") : found->second;
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view lower_case_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_case_name) return std::string_view(value);
  }
  return std::nullopt;
}

HttpClient& shared_http_client() {
  static CurlClient* const client = new CurlClient(std::string(kUserAgent));
  return *client;
}

HttpClient& curseforge_http_client() {
  static CurlClient* const client = new CurlClient(std::string(kUserAgent));
  return *client;
}

std::string http_status_text(long status, std::string_view url) {
  const char* kind = status >= 500 ? "server error" : "client error";
  return std::string("HTTP status ") + kind + " (" + std::to_string(status) + " " + std::string(reason_phrase(status)) +
         ") for url (" + std::string(url) + ")";
}

Task<Result<Json>> get_json(std::string url) {
  HttpRequest request;
  request.url = url;
  auto opened = co_await shared_http_client().open(std::move(request));
  if (!opened) co_return std::unexpected("Request to " + url + " failed: " + opened.error());
  BodyStream& body = **opened;
  if (body.status() >= 400 && body.status() <= 599) {
    co_return std::unexpected("Request to " + url + " failed: " + http_status_text(body.status(), url));
  }
  auto text = co_await read_whole_body(body);
  if (!text) co_return std::unexpected("Bad response from " + url + ": " + text.error());
  auto parsed = parse_json_text(*text);
  if (!parsed) co_return std::unexpected("Bad response from " + url + ": " + parsed.error());
  co_return std::move(*parsed);
}

Task<Result<Json>> fetch_version_json(std::string version) {
  auto manifest = co_await get_json(endpoint("piston_meta") + "/mc/game/version_manifest_v2.json");
  if (!manifest) co_return std::unexpected(manifest.error());
  const Json* versions = manifest->is_object() && manifest->contains("versions") ? &(*manifest)["versions"] : nullptr;
  if (versions && versions->is_array()) {
    for (const Json& entry : *versions) {
      if (!entry.is_object()) continue;
      const auto id = entry.find("id");
      if (id == entry.end() || !id->is_string() || id->get<std::string>() != version) continue;
      const auto url = entry.find("url");
      if (url == entry.end() || !url->is_string()) break;
      co_return co_await get_json(url->get<std::string>());
    }
  }
  co_return std::unexpected("Mojang doesn't list version " + version + ".");
}

}  // namespace korvanta
