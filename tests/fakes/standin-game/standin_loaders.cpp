/*
 * Registers the metadata and downloads of four mod loaders for game version 26.3. Fabric and Quilt
 * are served as a loader list and a profile JSON on their meta services. Each profile library is
 * served as the library jar at its Maven path on the loader's repository service. Forge and
 * NeoForge get an installer jar, prefixed by a one-line key=value header, at a fixed route.
 * serve_standin_loaders returns a descriptor of each loader, in the order Fabric, Quilt, Forge,
 * NeoForge.
 */
#include "fakes/standin-game/standin_loaders.hpp"

#include <algorithm>
#include <memory>

#include "support/files.hpp"

namespace korvanta::fakes {

namespace {

Json read_data_json(const std::string& name) {
  return Json::parse(testing::read_file(std::string(KORVANTA_FAKE_DATA_DIR) + "/" + name));
}

// Each library of a profile is the stand-in library jar, at its Maven path below the repository's
// address; only those paths, so the repository's other files (an installer) stay as they are.
void serve_libraries(FakeServices& fakes, const std::string& service, const Json& libraries) {
  const auto jar = std::make_shared<const std::string>(testing::read_file(KORVANTA_STANDIN_LIBRARY_JAR));
  for (const Json& library : libraries) {
    const std::string name = library["name"];
    const std::string url = library["url"];
    const auto group_end = name.find(':');
    // The name is read as group:artifact:version; anything after the second ':' stays in the
    // version.
    const auto artifact_end = name.find(':', group_end + 1);
    std::string group = name.substr(0, group_end);
    std::replace(group.begin(), group.end(), '.', '/');
    const std::string artifact = name.substr(group_end + 1, artifact_end - group_end - 1);
    const std::string version = name.substr(artifact_end + 1);
    const std::string repository = url.substr(url.find('/', url.find("://") + 3));
    // With that repository, "org.quiltmc:hashed:26.3" is served at
    // "/repository/release/org/quiltmc/hashed/26.3/hashed-26.3.jar".
    fakes.on("GET", service, repository + group + "/" + artifact + "/" + version + "/" + artifact + "-" + version + ".jar",
             Reply::shared_bytes(jar));
  }
}

// The shape the Fabric metadata service builds a profile in, from the loader's own launcher
// metadata; the main class is the stand-in game's.
StandinLoader serve_fabric(FakeServices& fakes) {
  const Json list = read_data_json("fabric-v2-versions-loader-game.json");
  const Json entry = read_data_json("fabric-v2-versions-loader-game-loader.json");
  // The version comes from the recorded loader entry, and the libraries are served on the service
  // named here.
  StandinLoader fabric{.version = entry["loader"]["version"], .service = "fabric_maven"};
  fabric.profile_id = "fabric-loader-" + fabric.version + "-26.3";
  Json libraries = entry["launcherMeta"]["libraries"]["common"];
  // The loader's own jar is appended to the common libraries, so it is served too and counted in
  // library_count.
  libraries.push_back({{"name", entry["loader"]["maven"]}, {"url", "https://maven.fabricmc.net/"}});
  fabric.library_count = libraries.size();
  const Json profile = {
      {"id", fabric.profile_id},
      {"inheritsFrom", "26.3"},
      {"releaseTime", "2026-06-01T12:00:00+0000"},
      {"time", "2026-06-01T12:00:00+0000"},
      {"type", "release"},
      {"mainClass", "standin.game.Main"},
      {"arguments", {{"game", Json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
      {"libraries", libraries}};
  fakes.on("GET", "fabric_meta", "/v2/versions/loader/26.3", Reply::json(list));
  // The profile is served as text after rewrite_urls, so its library URLs point at the fake
  // services.
  fakes.on("GET", "fabric_meta", "/v2/versions/loader/26.3/" + fabric.version + "/profile/json",
           Reply::text(fakes.rewrite_urls(to_compact_json(profile)), 200, "application/json"));
  serve_libraries(fakes, fabric.service, libraries);
  return fabric;
}

// Quilt's list entries carry no stable flag; the launcher takes the first.
StandinLoader serve_quilt(FakeServices& fakes) {
  StandinLoader quilt{.version = "0.29.1-beta.1", .service = "quilt_maven"};
  quilt.profile_id = "quilt-loader-" + quilt.version + "-26.3";
  Json list = Json::array();
  // The beta comes first in the list, and it is the version whose profile and libraries are
  // served.
  for (const char* version : {"0.29.1-beta.1", "0.29.0"})
    list.push_back({{"loader",
                     {{"separator", "."},
                      {"build", 1},
                      {"maven", std::string("org.quiltmc:quilt-loader:") + version},
                      {"version", version}}},
                    {"hashed", {{"maven", "org.quiltmc:hashed:26.3"}, {"version", "26.3"}}},
                    {"intermediary", {{"maven", "net.fabricmc:intermediary:26.3"}, {"version", "26.3"}}}});
  const std::string maven = "https://maven.quiltmc.org/repository/release/";
  // Both libraries point at the same repository, so both are registered under
  // "/repository/release/" on quilt_maven.
  const Json libraries = {{{"name", "org.quiltmc:hashed:26.3"}, {"url", maven}},
                          {{"name", "org.quiltmc:quilt-loader:" + quilt.version}, {"url", maven}}};
  quilt.library_count = libraries.size();
  const Json profile = {{"id", quilt.profile_id},
                        {"inheritsFrom", "26.3"},
                        {"type", "release"},
                        {"mainClass", "standin.game.Main"},
                        {"arguments", {{"game", Json::array()}}},
                        {"libraries", libraries},
                        {"releaseTime", "2026-06-01T12:00:00+0000"},
                        {"time", "2026-06-01T12:00:00+0000"}};
  fakes.on("GET", "quilt_meta", "/v3/versions/loader/26.3", Reply::json(list));
  fakes.on("GET", "quilt_meta", "/v3/versions/loader/26.3/" + quilt.version + "/profile/json",
           Reply::text(fakes.rewrite_urls(to_compact_json(profile)), 200, "application/json"));
  serve_libraries(fakes, quilt.service, libraries);
  return quilt;
}

// Forge's promotions and NeoForge's version list are the default routes (shared with the server
// installers); the installers of the versions they name become the stand-in for client and server.
StandinLoader serve_installer(FakeServices& fakes, StandinLoader loader, const std::string& name) {
  // The installer jar is chosen by name, for example "standin-forge-installer.jar" in the
  // installer folder.
  const std::string jar = std::string(KORVANTA_STANDIN_LOADER_INSTALLER_DIR) + "/standin-" + name + "-installer.jar";
  // Only the profile id and jar are set, so every other header field keeps its default.
  fakes.on("GET", loader.service, loader.installer_route, standin_installer({.profile_id = loader.profile_id, .jar = jar}));
  return loader;
}

}  // namespace

Reply standin_installer(const InstallerScript& script) {
  // A single line of space-separated key=value fields comes before the jar bytes.
  const std::string header =
      "standin-installer profile=" + script.profile_id + " exit=" + std::to_string(script.exit_code) +
      " write=" + (script.write_profile ? "true" : "false") + " sleepMs=" + std::to_string(script.sleep_ms) +
      " shape=" + (script.profile_in_array ? "array" : "object") + "\n";
  // An empty jar path falls back to the client installer jar.
  return Reply::bytes(header + testing::read_file(script.jar.empty() ? KORVANTA_STANDIN_CLIENT_INSTALLER_JAR : script.jar));
}

StandinLoaders serve_standin_loaders(FakeServices& fakes) {
  const StandinLoader forge{.version = "1.2.3",
                            .profile_id = "26.3-forge-1.2.3",
                            .service = "forge_maven",
                            .installer_route = "/net/minecraftforge/forge/26.3-1.2.3/forge-26.3-1.2.3-installer.jar"};
  const StandinLoader neoforge{
      .version = "26.3.7",
      .profile_id = "neoforge-26.3.7",
      .service = "neoforge_maven",
      .installer_route = "/releases/net/neoforged/neoforge/26.3.7/neoforge-26.3.7-installer.jar"};
  // Forge and NeoForge register only their installer routes here; their version lists come from
  // the default routes.
  return {serve_fabric(fakes), serve_quilt(fakes), serve_installer(fakes, forge, "forge"),
          serve_installer(fakes, neoforge, "neoforge")};
}

}  // namespace korvanta::fakes
