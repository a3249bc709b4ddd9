/*
 * Turns the recorded 26.2 version file into a 26.3 one with a different main class and a Java
 * major taken from the options. It then registers a route for every file that file names: client
 * and server jars, libraries, generated assets, the asset index and a logging config. Each
 * download's sha1, size and url are rewritten to match the bytes the fake serves. The version file
 * is served only after all edits, followed by a manifest listing 26.3 alone. The caller gets back
 * the edited file, the Linux-selected library paths and the asset hashes.
 */
#include "fakes/standin-game/standin_game.hpp"

#include <map>
#include <memory>

#include "fakes/default_routes.hpp"
#include "fakes/fake_files.hpp"

namespace korvanta::fakes {

namespace {

std::string read_file(const std::string& path) { return read_served_file(path, "cannot read " + path); }

// Java 17 runs the stand-in; the real file passes an option that Java 17 refuses.
void fit_for_java(Json& version, std::uint32_t major) {
  version["javaVersion"]["majorVersion"] = major;
  // Only the exact string argument is dropped; object entries compare unequal to it and are kept.
  Json kept = Json::array();
  for (const Json& argument : version["arguments"]["jvm"])
    if (argument != "--sun-misc-unsafe-memory-access=allow") kept.push_back(argument);
  version["arguments"]["jvm"] = std::move(kept);
}

// Rules are read in order, and each one that applies to linux/x86_64 (or names no os) sets the
// result to its action. The last applicable rule therefore decides: [allow, disallow for osx]
// gives true on Linux. A library with no rules is selected, and one whose rules all name other
// systems is not.
bool selected_on_linux(const Json& library) {
  if (!library.contains("rules")) return true;
  bool allowed = false;
  for (const Json& rule : library["rules"]) {
    const Json os = rule.value("os", Json::object());
    if (os.contains("name") && os["name"] != "linux") continue;
    if (os.contains("arch") && os["arch"] != "x86_64") continue;
    allowed = rule.value("action", "") == "allow";
  }
  return allowed;
}

}  // namespace

StandinGame serve_standin_game(FakeServices& fakes, const StandinGameOptions& options) {
  StandinGame game;
  Json version = Json::parse(read_file(std::string(KORVANTA_FAKE_DATA_DIR) + "/mojang/26.2.json"));
  version["id"] = "26.3";
  version["mainClass"] = "standin.game.Main";
  fit_for_java(version, options.java_major);

  // Held by a shared pointer so the route can keep the bytes after this function returns.
  const auto client_jar = std::make_shared<const std::string>(read_file(KORVANTA_STANDIN_GAME_JAR));
  version["downloads"]["client"] = {{"sha1", sha1_hex(*client_jar)},
                                    {"size", client_jar->size()},
                                    {"url", fakes.base_url("piston_data") + "/standin/client.jar"}};
  fakes.on("GET", "piston_data", "/standin/client.jar", Reply::shared_bytes(client_jar));

  const auto& server_jar = standin_server_jar();
  version["downloads"]["server"] = {{"sha1", sha1_hex(*server_jar)},
                                    {"size", server_jar->size()},
                                    {"url", fakes.base_url("piston_data") + "/standin/server.jar"}};
  fakes.on("GET", "piston_data", "/standin/server.jar", Reply::shared_bytes(server_jar));

  const auto library_jar = std::make_shared<const std::string>(read_file(KORVANTA_STANDIN_LIBRARY_JAR));
  // Shared with the prefix handler below, which keeps the map alive for as long as the route
  // lives.
  auto libraries = std::make_shared<std::map<std::string, Reply>>();
  for (Json& library : version["libraries"]) {
    Json& artifact = library["downloads"]["artifact"];
    const std::string path = artifact["path"];
    Reply reply = Reply::shared_bytes(library_jar);
    std::string sha1 = sha1_hex(*library_jar);
    if (options.real_library_sizes) {
      const std::uint64_t size = artifact["size"];
      // Reply::pattern builds a body of the recorded size, and pattern_sha1 gives the digest of
      // that same body.
      reply = Reply::pattern(size);
      sha1 = pattern_sha1(size);
    }
    artifact["sha1"] = sha1;
    // The size is read from the reply in both branches, so it matches the served bytes either way.
    artifact["size"] = reply.size();
    artifact["url"] = fakes.base_url("libraries") + library_route(path);
    (*libraries)[library_route(path)] = reply;
    // Every library is served, but only those selected on Linux are reported.
    if (selected_on_linux(library)) game.library_paths.push_back(path);
  }
  fakes.on_prefix("GET", "libraries", "/", [libraries](const LoggedRequest& request) {
    const auto it = libraries->find(request.path_only());
    return it == libraries->end() ? Reply::status_only(404) : it->second;
  });

  Json objects = Json::object();
  auto assets = std::make_shared<std::map<std::string, std::string>>();
  for (std::size_t i = 0; i < options.asset_count; ++i) {
    // The index is part of the body, so every asset gets a distinct hash.
    std::string body = "stand-in asset " + std::to_string(i);
    const std::string hash = sha1_hex(body);
    objects["standin/asset-" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
    (*assets)["/" + hash.substr(0, 2) + "/" + hash] = std::move(body);
    game.asset_hashes.push_back(hash);
  }
  fakes.on_prefix("GET", "resources", "/", [assets](const LoggedRequest& request) {
    const auto it = assets->find(request.path_only());
    return it == assets->end() ? Reply::status_only(404) : Reply::bytes(it->second);
  });
  // The index is serialised once and served as that text, so the recorded sha1 and size describe
  // exactly the bytes sent.
  const std::string index = to_compact_json(Json{{"objects", objects}});
  version["assetIndex"]["sha1"] = sha1_hex(index);
  version["assetIndex"]["size"] = index.size();
  version["assetIndex"]["url"] = fakes.base_url("piston_meta") + "/standin/indexes/32.json";
  fakes.on("GET", "piston_meta", "/standin/indexes/32.json", Reply::text(index, 200, "application/json"));

  const std::string logging = "<Configuration status=\"WARN\"></Configuration>\n";
  Json& logging_file = version["logging"]["client"]["file"];
  logging_file["sha1"] = sha1_hex(logging);
  logging_file["size"] = logging.size();
  logging_file["url"] = fakes.base_url("piston_data") + "/standin/client-1.21.2.xml";
  fakes.on("GET", "piston_data", "/standin/client-1.21.2.xml", Reply::text(logging, 200, "text/xml"));

  const std::string version_route = "/standin/26.3.json";
  // Registered after every edit above, so the served file carries the rewritten downloads.
  fakes.on("GET", "piston_meta", version_route, Reply::json(version));
  const Json manifest = {
      {"latest", {{"release", "26.3"}, {"snapshot", "26.3"}}},
      {"versions",
       Json::array({{{"id", "26.3"}, {"type", "release"}, {"url", fakes.base_url("piston_meta") + version_route}}})}};
  fakes.on("GET", "piston_meta", "/mc/game/version_manifest_v2.json", Reply::json(manifest));

  game.version = std::move(version);
  return game;
}

}  // namespace korvanta::fakes
