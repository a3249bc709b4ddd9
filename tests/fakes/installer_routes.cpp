// The services behind the installer-based server types (SpigotMC's build server, Quilt meta, the
// Forge files service and Maven, NeoForge's Maven) as the fake serves them: every tool is a
// stand-in jar that installs the stand-in server. Shapes follow each service's documented answers.

#include <map>

#include "default_routes.hpp"
#include "fake_files.hpp"
#include "fake_services.hpp"

namespace korvanta::fakes {

namespace {

// Forge's promotions file as its update-checker documentation describes it; the recommended build
// is the one the stand-in Forge installer installs.
constexpr const char* kForgePromotions = R"({
  "homepage": "https://files.minecraftforge.net/net/minecraftforge/forge/",
  "promos": {"26.2-latest": "0.9.1", "26.2-recommended": "0.9.0", "26.3-latest": "1.2.4", "26.3-recommended": "1.2.3"}})";

// Reposilite's version list for NeoForge, ascending; 26.3.7 is what the stand-in installs.
constexpr const char* kNeoForgeVersions = R"({"isSnapshot": false,
  "versions": ["26.2.1", "26.2.9", "26.3.1", "26.3.7", "26.30.0"]})";

Json quilt_installers(const FakeServices& fakes) {
  const std::string base = fakes.base_url("quilt_maven") + "/repository/release/org/quiltmc/quilt-installer/";
  Json list = Json::array();
  for (const std::string version : {"0.9.2", "0.9.1"})
    list.push_back({{"url", base + version + "/quilt-installer-" + version + ".jar"},
                    {"maven", "org.quiltmc:quilt-installer:" + version},
                    {"version", version}});
  return list;
}

Handler serves(const std::string& tool) {
  return [tool](const LoggedRequest&) { return Reply::shared_bytes(standin_tool_jar(tool)); };
}

}  // namespace

const std::shared_ptr<const std::string>& standin_tool_jar(const std::string& tool) {
  static const auto jars = [] {
    std::map<std::string, std::shared_ptr<const std::string>> read;
    for (const std::string name : {"buildtools", "quilt", "forge", "neoforge"}) {
      read[name] = std::make_shared<const std::string>(
          read_served_file(std::string(KORVANTA_STANDIN_INSTALLER_DIR) + "/standin-" + name + ".jar",
                           "fakes: the stand-in " + name + " jar is missing"));
    }
    return read;
  }();
  return jars.at(tool);
}

void add_installer_routes(FakeServices& fakes) {
  fakes.on("GET", "spigot", "/jenkins/job/BuildTools/lastSuccessfulBuild/artifact/target/BuildTools.jar",
           serves("buildtools"));

  fakes.on("GET", "quilt_meta", "/v3/versions/installer", Reply::json(quilt_installers(fakes)));
  fakes.on_prefix("GET", "quilt_maven", "/repository/release/org/quiltmc/quilt-installer/", serves("quilt"));

  fakes.on("GET", "forge_files", "/net/minecraftforge/forge/promotions_slim.json",
           Reply::json(Json::parse(kForgePromotions)));
  fakes.on("GET", "forge_maven", "/net/minecraftforge/forge/26.3-1.2.3/forge-26.3-1.2.3-installer.jar",
           serves("forge"));

  fakes.on("GET", "neoforge_maven", "/api/maven/versions/releases/net/neoforged/neoforge",
           Reply::json(Json::parse(kNeoForgeVersions)));
  fakes.on("GET", "neoforge_maven", "/releases/net/neoforged/neoforge/26.3.7/neoforge-26.3.7-installer.jar",
           serves("neoforge"));
}

}  // namespace korvanta::fakes
