#pragma once
// The two HTTP clients (libcurl through one multi handle driven by the runtime) and JSON fetching.
// Every request is awaitable and ends at once when its task is aborted.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
};

struct HttpResponse {
  long status = 0;
  Headers headers;  // names in lower case, in arrival order (of the final response)
  std::string body;

  std::optional<std::string_view> header(std::string_view lower_case_name) const;
};

// The body of a response that is read chunk by chunk.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual long status() const = 0;
  // The exact length the response announced, if any.
  virtual std::optional<std::uint64_t> content_length() const = 0;
  // The next chunk; an empty string once the body has ended; an error text when the transfer broke.
  virtual Task<Result<std::string>> next_chunk() = 0;
};

// The most a reply read into memory may hold: far above the largest real one (the version
// manifest and an asset index are a few hundred KB to a few MB), yet a service that sends without
// end cannot fill memory. Bodies streamed to files are not held and have no such limit.
inline constexpr std::uint64_t kReplyBodyLimit = std::uint64_t{64} << 20;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole body, up to kReplyBodyLimit. Fails only on transport
  // errors and on a larger body, with the client's error text; any HTTP status is a response.
  virtual Task<Result<HttpResponse>> send(HttpRequest request) = 0;
  // Sends the request and returns once the final response's headers have arrived.
  virtual Task<Result<std::unique_ptr<BodyStream>>> open(HttpRequest request) = 0;
};

// Built on first use, once, even under concurrent first calls; a failure ends the process with
// "failed to build HTTP client".
HttpClient& shared_http_client();
HttpClient& curseforge_http_client();

// The client's description of an error status (400 to 599), as it follows "failed: ".
std::string http_status_text(long status, std::string_view url);

// Fetches one JSON document: "Request to <url> failed: ..." or "Bad response from <url>: ...".
Task<Result<Json>> get_json(std::string url);

// The version file of a game version, found through the version manifest.
Task<Result<Json>> fetch_version_json(std::string version);

}  // namespace korvanta
