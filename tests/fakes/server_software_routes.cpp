// The server software services (PaperMC, Purpur, Leaf, Fabric meta, SpongePowered and BungeeCord's
// build server) as the fake serves them: every download is the stand-in server jar, so a test can
// run whatever it installed. Shapes follow each service's documented answers.

#include <iomanip>
#include <memory>
#include <sstream>

#include <openssl/evp.h>

#include "default_routes.hpp"
#include "fake_files.hpp"
#include "fake_services.hpp"

namespace korvanta::fakes {

namespace {

// EVP_Digest reports the digest length in length, and each byte is printed as two lowercase hex
// digits. setw applies to one output only, so it is set again for each byte; the fill turns 0x0a
// into "0a", and SHA-256 yields 64 characters.
std::string hex_digest(const EVP_MD* md, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  std::ostringstream hex;
  for (unsigned int i = 0; i < length; ++i) hex << std::hex << std::setw(2) << std::setfill('0') << int(digest[i]);
  return hex.str();
}

// The answer of /v2/versions/loader/{game}, as fabric-meta's README documents it.
constexpr const char* kFabricLoaders = R"([
  {"loader": {"separator": "+build.", "build": 155, "maven": "net.fabricmc:fabric-loader:0.4.8+build.155",
              "version": "0.4.8+build.155", "stable": true},
   "intermediary": {"maven": "net.fabricmc:intermediary:1.14", "version": "1.14", "stable": true}},
  {"loader": {"separator": "+build.", "build": 154, "maven": "net.fabricmc:fabric-loader:0.4.8+build.154",
              "version": "0.4.8+build.154", "stable": false},
   "intermediary": {"maven": "net.fabricmc:intermediary:1.14", "version": "1.14", "stable": true}}])";

// fabric-meta's installer list (web/models/MavenUrlVersion.java), newest first.
constexpr const char* kFabricInstallers = R"([
  {"url": "https://maven.fabricmc.net/net/fabricmc/fabric-installer/1.1.0/fabric-installer-1.1.0.jar",
   "maven": "net.fabricmc:fabric-installer:1.1.0", "version": "1.1.0", "stable": true},
  {"url": "https://maven.fabricmc.net/net/fabricmc/fabric-installer/1.0.3/fabric-installer-1.0.3.jar",
   "maven": "net.fabricmc:fabric-installer:1.0.3", "version": "1.0.3", "stable": false}])";

// The versions answer of the SpongePowered downloads API, as its API.md documents it.
constexpr const char* kSpongeVersions = R"({"artifacts": {
  "1.12.2-2838-7.4.7": {"tagValues": {"minecraft": "1.12.2", "forge": "2838", "api": "7.4"}, "recommended": true},
  "1.12.2-2838-7.4.6": {"tagValues": {"minecraft": "1.12.2", "forge": "2838", "api": "7.4"}, "recommended": true},
  "1.12.2-2838-7.4.5": {"tagValues": {"minecraft": "1.12.2", "forge": "2838", "api": "7.4"}, "recommended": true}},
  "offset": 0, "limit": 25, "size": 8})";

// The proxy's project answer: the newest family holds only a snapshot.
constexpr const char* kProxyProject = R"({"project": {"id": "velocity", "name": "Velocity"},
  "versions": {"3.4.0": ["3.4.0-SNAPSHOT"], "3.3.0": ["3.3.0-SNAPSHOT", "3.3.0"]}})";

// One build with id 7 whose file is named project-version-7.jar, for example "paper-26.3-7.jar".
// Its sha256 and size are those of the jar bytes, so a client's check against the download passes.
// The URL lies under /jars/, and the prefix route there answers any name with the same jar.
Json paper_builds(const FakeServices& fakes, const std::string& project, const std::string& version) {
  const auto& jar = standin_server_jar();
  const std::string name = project + "-" + version + "-7.jar";
  const Json download = {{"name", name},
                         {"checksums", {{"sha256", hex_digest(EVP_sha256(), *jar)}}},
                         {"size", jar->size()},
                         {"url", fakes.base_url("papermc") + "/jars/" + name}};
  return Json::array({{{"id", 7},
                       {"time", "2026-11-30T12:00:00Z"},
                       {"channel", "STABLE"},
                       {"commits", Json::array()},
                       {"downloads", {{"server:default", download}}}}});
}

// Builds 11 and 12 share the same jar and hash; their names differ only by the build number, as in
// "leaf-26.3-12.jar".
Json leaf_builds() {
  const auto& jar = standin_server_jar();
  Json builds = Json::array();
  for (const int build : {11, 12}) {
    const std::string name = "leaf-26.3-" + std::to_string(build) + ".jar";
    builds.push_back({{"project_id", "leaf"}, {"project_name", "Leaf"}, {"version", "26.3"}, {"build", build},
                      {"time", "2026-11-30T12:00:00Z"}, {"channel", "default"}, {"promoted", false},
                      {"downloads", {{"primary", {{"name", name}, {"sha256", hex_digest(EVP_sha256(), *jar)}}}}}});
  }
  return {{"project_id", "leaf"}, {"project_name", "Leaf"}, {"version", "26.3"}, {"builds", builds}};
}

// The plain asset carries empty checksums and points at /jars/plain.jar. The universal asset
// carries the jar's MD5 and SHA-1, so only that one can be checked. The version comes from the
// request path.
Json sponge_version(const FakeServices& fakes, const std::string& version) {
  const auto& jar = standin_server_jar();
  const std::string file = "spongevanilla-" + version + "-universal.jar";
  const Json assets = Json::array({
      {{"classifier", ""}, {"downloadUrl", fakes.base_url("sponge") + "/jars/plain.jar"}, {"md5", ""}, {"sha1", ""},
       {"extension", "jar"}},
      {{"classifier", "universal"}, {"downloadUrl", fakes.base_url("sponge") + "/jars/" + file},
       {"md5", hex_digest(EVP_md5(), *jar)}, {"sha1", hex_digest(EVP_sha1(), *jar)}, {"extension", "jar"}},
  });
  return {{"coordinates", {{"groupId", "org.spongepowered"}, {"artifactId", "spongevanilla"}, {"version", version}}},
          {"assets", assets},
          {"tags", {{"minecraft", "26.3"}}},
          {"recommended", false}};
}

// Routes match the path alone; these answer only the exact query the service documents, and 404
// otherwise, so a request that drops or changes its query fails as it would at the service.
Handler only_with_query(std::string query, Handler handler) {
  return [query = std::move(query), handler = std::move(handler)](const LoggedRequest& request) {
    // The query is everything after the first '?'; with no '?' it is empty, so only_with_query("")
    // rejects any request carrying a query.
    const auto mark = request.path.find('?');
    const std::string sent = mark == std::string::npos ? "" : request.path.substr(mark + 1);
    // The whole query string is compared, so "limit=1&tags=minecraft:26.3" gets 404 where
    // "tags=minecraft:26.3&limit=1" is answered.
    return sent == query ? handler(request) : Reply::status_only(404);
  };
}

}  // namespace

const std::shared_ptr<const std::string>& standin_server_jar() {
  // The jar is read once, on first call, and the same shared pointer backs every route that serves
  // it.
  static const auto jar = [] {
    return std::make_shared<const std::string>(
        read_served_file(KORVANTA_STANDIN_SERVER_JAR, "fakes: the stand-in server jar is missing"));
  }();
  return jar;
}

void add_server_software_routes(FakeServices& fakes) {
  // Every download route below uses this handler, so each one answers with the same jar bytes
  // whatever file name was asked for.
  const auto jar = [](const LoggedRequest&) { return Reply::shared_bytes(standin_server_jar()); };
  for (const std::string project : {"paper", "folia"}) {
    fakes.on("GET", "papermc", "/v3/projects/" + project + "/versions/26.3/builds",
             Reply::json(paper_builds(fakes, project, "26.3")));
  }
  // In this project answer the newest family, 3.4.0, lists only a snapshot, so builds are served
  // for 3.3.0 alone.
  fakes.on("GET", "papermc", "/v3/projects/velocity", Reply::json(Json::parse(kProxyProject)));
  fakes.on("GET", "papermc", "/v3/projects/velocity/versions/3.3.0/builds",
           Reply::json(paper_builds(fakes, "velocity", "3.3.0")));
  // The build lists point their URLs under /jars/, and this prefix answers each of them.
  fakes.on_prefix("GET", "papermc", "/jars/", jar);

  fakes.on("GET", "purpur", "/v2/purpur/26.3/latest/download", jar);

  fakes.on("GET", "leaf", "/v2/projects/leaf/versions/26.3/builds", Reply::json(leaf_builds()));
  // The trailing '/' keeps the build list itself, on the exact path above, apart from any download
  // below it.
  fakes.on_prefix("GET", "leaf", "/v2/projects/leaf/versions/26.3/builds/", jar);

  // The route path holds no query check, so any query is ignored here.
  fakes.on("GET", "fabric_meta", "/v2/versions/loader/26.3", Reply::json(Json::parse(kFabricLoaders)));
  fakes.on("GET", "fabric_meta", "/v2/versions/installer", Reply::json(Json::parse(kFabricInstallers)));
  // The server jar of the stable loader and the stable installer listed above, nothing else.
  fakes.on("GET", "fabric_meta", "/v2/versions/loader/26.3/0.4.8+build.155/1.1.0/server/jar",
           only_with_query("", jar));

  const std::string sponge_versions = "/v2/groups/org.spongepowered/artifacts/spongevanilla/versions";
  // The versions list is answered only for this exact query and in this order.
  fakes.on("GET", "sponge", sponge_versions,
           only_with_query("tags=minecraft:26.3&limit=1",
                           [](const LoggedRequest&) { return Reply::json(Json::parse(kSpongeVersions)); }));
  fakes.on_prefix("GET", "sponge", sponge_versions + "/", [&fakes](const LoggedRequest& request) {
    // The text after the last '/' of the path is taken as the version, so
    // ".../versions/1.12.2-2838-7.4.7" asks for "1.12.2-2838-7.4.7".
    return Reply::json(sponge_version(fakes, request.path_only().substr(request.path_only().rfind('/') + 1)));
  });
  fakes.on_prefix("GET", "sponge", "/jars/", jar);

  // A single fixed path answers with the jar; the builds listed elsewhere play no part here.
  fakes.on("GET", "bungeecord", "/job/BungeeCord/lastSuccessfulBuild/artifact/bootstrap/target/BungeeCord.jar", jar);
}

}  // namespace korvanta::fakes
