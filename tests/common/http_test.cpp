/*
 * Tests the HTTP layer against fake services shared by every test: endpoint rewriting, JSON
 * fetching and its failure texts, sending requests, streaming large bodies, the in-memory body
 * limit, aborting, connection reuse and looking up a version file through the manifest. Each test
 * registers replies on the fake with `on` for a method, service and path, runs the coroutine to
 * completion with run_task, then checks both the result and the requests the fake logged. Several
 * failure texts are compared whole, so any change in their wording breaks these tests.
 */
#include "common/http.hpp"

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/endpoints.hpp"
#include "fake_services.hpp"
#include "mojang_routes.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using fakes::Reply;
using testing::run_task;

class Http : public ::testing::Test {
 protected:
  // The fake comes from shared_fakes() and outlives each test, so it is reset before every one.
  void SetUp() override { fakes.reset(); }
  // Most tests talk to the modrinth fake, so paths are joined onto its base URL.
  std::string url(const std::string& path) const { return fakes.base_url("modrinth") + path; }

  fakes::FakeServices& fakes = fakes::shared_fakes();
};

TEST_F(Http, EndpointsPointAtTheFakeAndRewriteRealOrigins) {
  EXPECT_EQ(endpoint("piston_meta"), fakes.base_url("piston_meta"));
  // Only the real origin is swapped for the fake's; the path and query after it are kept as they
  // were.
  EXPECT_EQ(rewrite_endpoint_url("https://libraries.minecraft.net/a/b.jar?x=1"), fakes.base_url("libraries") + "/a/b.jar?x=1");
  // A host that merely begins with the real host name is a different host and is left unchanged.
  EXPECT_EQ(rewrite_endpoint_url("https://libraries.minecraft.net.example/a"), "https://libraries.minecraft.net.example/a");
  EXPECT_EQ(rewrite_endpoint_url("https://example.org/a"), "https://example.org/a");
  for (const auto& [name, real] : default_endpoints()) {
    // Only the tunnel relay (plain TCP) and the SSDP daemon (a local socket) are not HTTPS.
    EXPECT_TRUE(real.starts_with("https://") || name == "tunnel_relay" || name == "ssdp_daemon") << name;
    // Callers append paths that begin with "/", so a base ending in "/" would double the slash.
    EXPECT_FALSE(real.ends_with("/")) << name;
  }
}

TEST_F(Http, GetJsonParsesAnyJsonAndSendsOnlyTheUserAgent) {
  fakes.on("GET", "modrinth", "/doc", Reply::json(Json::array({1, "two"})));
  auto value = run_task(get_json(url("/doc?q=1")));
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, Json::array({1, "two"}));
  const auto seen = fakes.requests("modrinth");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/doc?q=1");
  // The header is looked up by its lowercase name.
  EXPECT_EQ(seen[0].header("user-agent"), "Korvanta/0.1.0");
}

TEST_F(Http, GetJsonFailureTexts) {
  fakes.on("GET", "modrinth", "/gone", Reply::text("nope", 404));
  fakes.on("GET", "modrinth", "/broken", Reply::text("oops", 503));
  fakes.on("GET", "modrinth", "/empty", Reply::text(""));
  fakes.on("GET", "modrinth", "/html", Reply::text("<html>"));
  // The body is 5000 spaces plus "{}", 5002 bytes, cut after 100: 5002 - 100 = 4902 bytes are
  // reported missing.
  fakes.on("GET", "modrinth", "/cut", Reply::text(std::string(5000, ' ') + "{}").cut_after(100));
  // The redirect lands on /gone's 404, yet the expected text names /moved, the URL that was asked
  // for.
  fakes.on("GET", "modrinth", "/moved", Reply::redirect(url("/gone")));
  // A redirect to itself is followed until the cap of 10 is reached.
  fakes.on("GET", "modrinth", "/loop", Reply::redirect(url("/loop")));
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/gone", "Request to " + url("/gone") + " failed: HTTP status client error (404 Not Found) for url (" + url("/gone") + ")"},
      {"/broken", "Request to " + url("/broken") + " failed: HTTP status server error (503 Service Unavailable) for url (" +
                      url("/broken") + ")"},
      {"/moved", "Request to " + url("/moved") + " failed: HTTP status client error (404 Not Found) for url (" + url("/moved") + ")"},
      {"/empty", "Bad response from " + url("/empty") + ": parse error at line 1, column 1: syntax error while parsing value - "
                                                         "unexpected end of input; expected '[', '{', or a literal"},
      {"/html", "Bad response from " + url("/html") + ": parse error at line 1, column 1: syntax error while parsing value - "
                                                       "invalid literal; last read: '<'"},
      {"/cut", "Bad response from " + url("/cut") + ": transfer closed with 4902 bytes remaining to read"},
      {"/loop", "Request to " + url("/loop") + " failed: Maximum (10) redirects followed"},
  };
  // Each text must match whole, wording included.
  for (const auto& c : cases) {
    auto value = run_task(get_json(url(c.path)));
    ASSERT_FALSE(value) << c.path;
    EXPECT_EQ(value.error(), c.text);
  }
}

TEST_F(Http, TransportFailuresNameTheUrl) {
  // Port 1 on localhost is expected to refuse; the transport's own wording varies, so only the
  // prefix and the address are checked.
  const std::string refused = "https://127.0.0.1:1/x";
  auto value = run_task(get_json(refused));
  ASSERT_FALSE(value);
  EXPECT_TRUE(value.error().starts_with("Request to " + refused + " failed: ")) << value.error();
  EXPECT_NE(value.error().find("127.0.0.1"), std::string::npos) << value.error();

  // Plain HTTP is refused, before and after redirects.
  fakes.on("GET", "modrinth", "/downgrade", Reply::redirect("http://127.0.0.1:1/x"));
  // Both a plain http URL and a redirect from https down to http must fail, with "http" somewhere
  // in the error.
  for (const std::string& target : {std::string("http://127.0.0.1:1/x"), url("/downgrade")}) {
    auto refused_http = run_task(get_json(target));
    ASSERT_FALSE(refused_http) << target;
    EXPECT_NE(refused_http.error().find("http"), std::string::npos) << refused_http.error();
  }
}

TEST_F(Http, ClientsAreBuiltOnceUnderConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<HttpClient*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Odd indices take the curseforge client and even ones the shared client, so both accessors
    // are first used by racing threads.
    threads.emplace_back([&seen, i] { seen[i] = i % 2 ? &curseforge_http_client() : &shared_http_client(); });
  }
  for (auto& thread : threads) thread.join();
  // Every thread must have seen the same instance per accessor as a later call returns.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 2 ? &curseforge_http_client() : &shared_http_client());
  EXPECT_NE(&shared_http_client(), &curseforge_http_client());
}

TEST_F(Http, SendCarriesMethodHeadersAndBody) {
  fakes.on("POST", "xbox_user", "/user/authenticate", [](const fakes::LoggedRequest& request) {
    // The handler echoes the request body back with status 201 and an extra header, so all three
    // paths back to the caller are checked.
    return Reply::json({{"echo", request.body}}, 201).with_header("X-Extra", "yes");
  });
  HttpRequest request{.method = "POST", .url = fakes.base_url("xbox_user") + "/user/authenticate",
                      .headers = {{"Content-Type", "application/json"}, {"x-xbl-contract-version", "1"}}, .body = R"({"a":1})"};
  auto response = run_task(shared_http_client().send(request));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  // The reply sent "X-Extra" and it is found as "x-extra": response header lookup ignores case.
  EXPECT_EQ(response->header("x-extra"), "yes");
  EXPECT_EQ(Json::parse(response->body)["echo"], R"({"a":1})");
  const auto seen = fakes.requests("xbox_user").at(0);
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.header("x-xbl-contract-version"), "1");
}

TEST_F(Http, StreamsLargeBodiesIntactWithoutLengthToo) {
  // 24 << 20 bytes is 24 MiB.
  constexpr std::uint64_t size = 24u << 20;
  fakes.on("GET", "libraries", "/big", Reply::pattern(size));
  // With no Content-Length the client must read to the end of the stream; the SHA-1 shows that no
  // byte was lost or changed.
  fakes.on("GET", "libraries", "/chunked", Reply::pattern(size).without_length());
  for (const std::string path : {"/big", "/chunked"}) {
    HttpRequest request{.url = fakes.base_url("libraries") + path};
    auto response = run_task(shared_http_client().send(request));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body.size(), size) << path;
    EXPECT_EQ(fakes::sha1_hex(response->body), fakes::pattern_sha1(size)) << path;
  }
}

// A reply read into memory stops at the limit, so a service that sends without end cannot fill
// memory: a longer announced length is refused before the body is read, a body without one is cut
// as it passes the limit; one of exactly the limit is read whole, and the client serves on. The
// endless bodies do end, far beyond the limit, so that a client without one cannot run away.
TEST_F(Http, RepliesReadIntoMemoryStopAtTheLimit) {
  constexpr std::uint64_t far_beyond = 4 * kReplyBodyLimit;
  // The reply announces 2^40 bytes but the fake stops after far_beyond, so a client that ignored
  // the announced length still ends.
  fakes.on("GET", "modrinth", "/announced", Reply::pattern(std::uint64_t{1} << 40).cut_after(far_beyond));
  // One byte over the limit with its length announced, refused before the body is read.
  fakes.on("GET", "modrinth", "/one-more", Reply::pattern(kReplyBodyLimit + 1));
  fakes.on("GET", "modrinth", "/chunked", Reply::pattern(far_beyond).without_length());
  // Exactly at the limit without a length: read whole, as checked below.
  fakes.on("GET", "modrinth", "/at-limit", Reply::pattern(kReplyBodyLimit).without_length());
  fakes.on("GET", "modrinth", "/small", Reply::json(1));
  const std::string too_large = "response body larger than 64 MiB";
  // Each case goes through both raw send and get_json, which puts "Bad response from <url>: "
  // before the same text.
  for (const std::string path : {"/announced", "/one-more", "/chunked"}) {
    auto sent = run_task(shared_http_client().send(HttpRequest{.url = url(path)}));
    ASSERT_FALSE(sent) << path;
    EXPECT_EQ(sent.error(), too_large) << path;
    auto fetched = run_task(get_json(url(path)));
    ASSERT_FALSE(fetched) << path;
    EXPECT_EQ(fetched.error(), "Bad response from " + url(path) + ": " + too_large);
  }
  auto whole = run_task(shared_http_client().send(HttpRequest{.url = url("/at-limit")}));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body.size(), kReplyBodyLimit);
  // After three refused replies the same client still serves a small one.
  EXPECT_EQ(run_task(get_json(url("/small"))), Json(1));
}

// `returned` is set only if the awaited get_json comes back; an abort must end the task at its
// suspension so it stays false.
Task<void> fetch_forever(std::string url, std::atomic<bool>* returned) {
  (void)co_await get_json(url);
  *returned = true;
}

TEST_F(Http, AbortingATaskEndsAStalledRequestAtOnce) {
  fakes.on("GET", "modrinth", "/stall", Reply::stall());
  std::atomic<bool> returned = false;
  const TaskHandle handle = spawn(fetch_forever(url("/stall"), &returned));
  // Waits up to about five seconds until the fake has logged the request, so the abort hits a
  // request that is stalled rather than one not yet sent.
  for (int i = 0; i < 5000 && fakes.requests("modrinth").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(fakes.requests("modrinth").size(), 1u);
  handle.abort();
  for (int i = 0; i < 5000 && !handle.is_finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(handle.is_finished());
  EXPECT_FALSE(returned);
}

TEST_F(Http, ReusesConnections) {
  fakes.on("GET", "modrinth", "/small", Reply::json(1));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run_task(get_json(url("/small"))));
  // Five sequential requests arrive over a single connection.
  EXPECT_EQ(fakes.connections_seen(), 1u);
}

// The version manifest as the fake serves it, with `versions` replaced.
void serve_manifest_versions(fakes::FakeServices& fakes, Json versions) {
  // Starts from the manifest the fake serves, so every field but `versions` stays as it is.
  Json manifest = fakes::served_manifest(fakes);
  manifest["versions"] = std::move(versions);
  fakes.on("GET", "piston_meta", fakes::kManifestPath, Reply::json(manifest));
}

TEST_F(Http, FetchVersionJsonFindsTheVersionFile) {
  auto version = run_task(fetch_version_json("26.3"));
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ((*version)["id"], "26.3");
  // The fetched file's libraries must equal those of 26.2's version file as the fake serves it.
  EXPECT_EQ((*version)["libraries"], fakes::served_version_file(fakes, "26.2")["libraries"]);
}

TEST_F(Http, FetchVersionJsonTakesOnlyTheFirstMatchingEntry) {
  const std::string first = fakes.base_url("piston_meta") + "/first.json";
  const std::string second = fakes.base_url("piston_meta") + "/second.json";
  fakes.on("GET", "piston_meta", "/first.json", Reply::json({{"id", "first"}}));
  fakes.on("GET", "piston_meta", "/second.json", Reply::json({{"id", "second"}}));

  // Two entries share the id; the first one's file is fetched.
  serve_manifest_versions(fakes, {{{"id", "26.3"}, {"url", first}}, {{"id", "26.3"}, {"url", second}}});
  EXPECT_EQ((*run_task(fetch_version_json("26.3")))["id"], "first");

  const std::string missing = "Mojang doesn't list version 26.3.";
  // The first entry whose id matches has a non-string url, and the valid entry after it is not
  // used: the version counts as unlisted.
  serve_manifest_versions(fakes, {"junk", {{"id", "26.3"}, {"url", 5}}, {{"id", "26.3"}, {"url", second}}});
  EXPECT_EQ(run_task(fetch_version_json("26.3")).error(), missing);
  // Ids are compared exactly: "26.3 " and "26.30" do not match "26.3".
  serve_manifest_versions(fakes, {{{"id", "26.3 "}, {"url", second}}, {{"id", "26.30"}, {"url", second}}});
  EXPECT_EQ(run_task(fetch_version_json("26.3")).error(), missing);
  // `versions` given as an object keyed by id is not read as a list of entries.
  fakes.on("GET", "piston_meta", fakes::kManifestPath, Reply::json({{"versions", {{"26.3", second}}}}));
  EXPECT_EQ(run_task(fetch_version_json("26.3")).error(), missing);
}

TEST_F(Http, FetchVersionJsonNamesTheVersionFileThatFailed) {
  const std::string gone = fakes.base_url("piston_meta") + "/gone.json";
  serve_manifest_versions(fakes, {{{"id", "26.3"}, {"url", gone}}});
  // The failure names the version file's URL, not the manifest's.
  EXPECT_EQ(run_task(fetch_version_json("26.3")).error(),
            "Request to " + gone + " failed: HTTP status client error (404 Not Found) for url (" + gone + ")");
}

}  // namespace
}  // namespace korvanta
