/*
 * Registers curseforge_search, which reads an API key and the search fields from its arguments. It
 * sends one request to the mods search endpoint with the query built by curseforge_search_pairs
 * and returns the parsed JSON reply. A missing or malformed argument ends the command with that
 * argument's error before anything is sent. An unreachable service, a rejected key, any status
 * other than 200 and an unparsable body each get their own message.
 */
#include "curseforge/curseforge_commands.hpp"

#include <algorithm>

#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/json_body.hpp"
#include "common/json_read.hpp"
#include "common/url_encoding.hpp"
#include "common/whitespace.hpp"

namespace korvanta {

namespace {

// The game id of the game on CurseForge; the search sorts by popularity (field 2), highest first.
constexpr std::string_view kGameId = "432";
constexpr std::uint32_t kMaxPageSize = 50;

// Fields are read in the struct's order, returning at the first failure; modLoader is the one read
// as optional.
std::expected<CurseForgeSearch, std::string> read_search(const Args& args) {
  CurseForgeSearch search;
  auto query = args.text("query");
  if (!query) return std::unexpected(query.error());
  auto class_id = args.number<std::uint32_t>("classId");
  if (!class_id) return std::unexpected(class_id.error());
  auto mod_loader = args.optional_u32("modLoader");
  if (!mod_loader) return std::unexpected(mod_loader.error());
  auto game_version = args.text("gameVersion");
  if (!game_version) return std::unexpected(game_version.error());
  auto index = args.number<std::uint32_t>("index");
  if (!index) return std::unexpected(index.error());
  auto page_size = args.number<std::uint32_t>("pageSize");
  if (!page_size) return std::unexpected(page_size.error());
  return CurseForgeSearch{std::move(*query), *class_id, *mod_loader, std::move(*game_version), *index, *page_size};
}

// The key is sent and never logged or echoed in any answer.
Task<CommandResult> curseforge_search(App&, Args args) {
  auto api_key = args.text("apiKey");
  if (!api_key) co_return std::unexpected(api_key.error());
  auto search = read_search(args);
  if (!search) co_return std::unexpected(search.error());

  // A key of only white space counts as none, and blanks pasted around it, Unicode ones too, are
  // cut before it goes in the header.
  const std::string key(trim_whitespace(*api_key));
  if (key.empty()) co_return std::unexpected(std::string("A CurseForge API key is required."));

  HttpRequest request;
  request.url = endpoint("curseforge") + "/v1/mods/search?" + form_urlencode(curseforge_search_pairs(*search));
  request.headers = {{"x-api-key", key}, {"Accept", "application/json"}};
  auto response = co_await curseforge_http_client().send(std::move(request));
  if (!response) co_return std::unexpected("Couldn't reach CurseForge: " + response.error());
  // 401 and 403 are tested before the general status check, so a bad key gets its own message.
  if (response->status == 401 || response->status == 403)
    co_return std::unexpected(std::string("CurseForge rejected the API key. Check it in Settings."));
  if (response->status != 200)
    co_return std::unexpected("CurseForge returned " + std::to_string(response->status) + ".");
  auto reply = parse_json_text(response->body);
  if (!reply) co_return std::unexpected("Unexpected CurseForge response: " + reply.error());
  co_return std::move(*reply);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> curseforge_search_pairs(const CurseForgeSearch& search) {
  // These pairs always go first, in this order; a pageSize of 80 is sent as 50, while 0 passes as
  // given.
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"gameId", std::string(kGameId)},
      {"classId", std::to_string(search.class_id)},
      {"gameVersion", search.game_version},
      {"index", std::to_string(search.index)},
      {"pageSize", std::to_string(std::min(search.page_size, kMaxPageSize))},
      {"sortField", "2"},
      {"sortOrder", "desc"},
  };
  // A blank query sends no searchFilter, and modLoaderType appears only when one was given, so
  // both keys can be absent.
  if (const std::string_view words = trim_whitespace(search.query); !words.empty())
    pairs.emplace_back("searchFilter", std::string(words));
  if (search.mod_loader) pairs.emplace_back("modLoaderType", std::to_string(*search.mod_loader));
  return pairs;
}

void add_curseforge_commands(CommandTable& commands) {
  commands.emplace("curseforge_search", Command{TaskBody(curseforge_search)});
}

}  // namespace korvanta
