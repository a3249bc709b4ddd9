#include "fakes/world/world.hpp"

#include <random>
#include <stdexcept>

#include "fakes/content_services.hpp"
#include "fakes/java_runtime.hpp"
#include "fakes/standin-game/standin_game.hpp"
#include "fakes/standin-game/standin_loaders.hpp"

namespace korvanta::fakes {

namespace {

// The Java the real version file asks for, newer than the machine's, so a start provisions it.
constexpr std::uint32_t kWorldJava = 25;

// Approved after this many polls, one second apart: long enough to see the code on screen.
constexpr int kPollsBeforeApproval = 2;

std::string random_token() {
  std::random_device random;
  std::string token = "world-";
  for (int i = 0; i < 4; ++i) token += std::to_string(random());
  return token;
}

// The page fetches the Modrinth search itself, from its own origin.
Reply for_the_page(Reply reply) { return std::move(reply).with_header("Access-Control-Allow-Origin", "*"); }

Json modrinth_hit(const std::string& id, const std::string& title, const std::string& author) {
  return {{"project_id", id},  {"project_type", "mod"}, {"slug", id},
          {"author", author},  {"title", title},        {"description", title + " for tests"},
          {"downloads", 12345}, {"icon_url", nullptr},  {"versions", {"26.3"}},
          {"categories", {"fabric"}}};
}

// Two Modrinth mods and two CurseForge mods for Fabric 26.3, each with one file; no icons, so the
// page loads nothing from outside.
void serve_content(FakeServices& fakes) {
  const Json hits = Json::array({modrinth_hit("world-lithium", "World Lithium", "worldsmith"),
                                 modrinth_hit("world-sodium", "World Sodium", "worldsmith")});
  fakes.on("GET", "modrinth", "/v2/search",
           for_the_page(Reply::json({{"hits", hits}, {"offset", 0}, {"limit", 20}, {"total_hits", hits.size()}})));
  for (const Json& hit : hits) {
    const std::string id = hit["project_id"];
    serve_modrinth_project(fakes, id, id + "-1.0.0.jar", "modrinth mod " + id);
  }

  Json mods = Json::array();
  for (const auto& [id, name] : {std::pair<std::uint64_t, std::string>{238222, "World Items"}, {394468, "World Maps"}}) {
    Json mod = curseforge_mod(id, name);
    mod.erase("logo");
    mods.push_back(std::move(mod));
  }
  fakes.on("GET", "curseforge", "/v1/mods/search", Reply::json(curseforge_list(mods)));
  // A file name with a blank, as CurseForge files often have.
  serve_curseforge_mod(fakes, 238222, "World Items 26.3.jar", "curseforge mod 238222");
  serve_curseforge_mod(fakes, 394468, "world-maps-26.3.jar", "curseforge mod 394468");
}

// A one-pixel PNG: the page shows the skin from the fake, not from the real texture server.
std::string standin_skin() {
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xff, 0xff, 0x3f, 0x00, 0x05, 0xfe, 0x02, 0xfe, 0xa7,
      0xd6, 0xa5, 0xdb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace

FakeWorld::FakeWorld() {
  accounts_.game_access_token = random_token();
  accounts_.skin_url = services_.base_url("minecraft_services") + "/textures/standin-skin.png";
  Reply skin = Reply::bytes(standin_skin());
  skin.content_type = "image/png";
  services_.on("GET", "minecraft_services", "/textures/standin-skin.png", skin);
  accounts_.polls_before_approval = kPollsBeforeApproval;
  accounts_.poll_interval = 1;
  accounts_.install(services_);

  serve_standin_game(services_, {.java_major = kWorldJava});
  serve_standin_loaders(services_);
  const std::string java = machine_java();
  if (java.empty()) throw std::runtime_error("fakes: no Java on this machine to hand the runtime over to");
  serve_java_runtime(services_, kWorldJava, java);
  serve_content(services_);

  endpoints_file_ = services_.write_endpoints_file(
      {{"tunnel_relay", "tcp://127.0.0.1:" + std::to_string(relay_.control_port())},
       {"ssdp_daemon", "unix:" + router_.ssdp_daemon_socket()}});
}

}  // namespace korvanta::fakes
