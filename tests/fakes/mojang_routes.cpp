/*
 * Serves the metadata service from recorded fixtures. The manifest and the 26.2 version file are
 * loaded once. A 26.3 version file is made from a copy of 26.2 with only its id changed, and a
 * 26.3 entry at the front of the manifest takes its sha1 and URL from the SHA-1 of that copy's
 * compact JSON. Each served copy is made per call by passing the text through rewrite_urls.
 * add_mojang_routes registers each version file at the path its rewritten manifest URL names.
 */
#include "mojang_routes.hpp"

#include <stdexcept>

#include "default_routes.hpp"
#include "fake_files.hpp"

namespace korvanta::fakes {

namespace {

Json read_fixture(const std::string& name) {
  return Json::parse(
      read_served_file(std::string(KORVANTA_FAKES_DATA_DIR) + "/mojang/" + name, "fakes: missing fixture " + name));
}

struct Documents {
  Json manifest;
  Json v26_2;
  Json v26_3;
};

// Both documents with real service URLs; the fake rewrites them per server.
const Documents& real_documents() {
  // A function-local static, so the fixtures are read and the derivation runs once per process, on
  // first use.
  static const Documents documents = [] {
    Documents made{read_fixture("version_manifest_v2.json"), read_fixture("26.2.json"), {}};
    made.v26_3 = made.v26_2;
    made.v26_3["id"] = "26.3";
    Json entry;
    // The new entry copies the 26.2 entry's other fields; if no entry has id 26.2, entry stays
    // null before its fields are set.
    for (const auto& version : made.manifest["versions"]) {
      if (version["id"] == "26.2") entry = version;
    }
    const std::string text = to_compact_json(made.v26_3);
    const std::string digest = sha1_hex(text);
    entry["id"] = "26.3";
    entry["url"] = "https://piston-meta.mojang.com/v1/packages/" + digest + "/26.3.json";
    entry["sha1"] = digest;
    // Inserted at the front so 26.3 is the first version listed and matches latest.release.
    made.manifest["versions"].insert(made.manifest["versions"].begin(), entry);
    made.manifest["latest"]["release"] = "26.3";
    return made;
  }();
  return documents;
}

Json rewritten(const FakeServices& fakes, const Json& document) {
  return Json::parse(fakes.rewrite_urls(to_compact_json(document)));
}

std::string path_below_service(const FakeServices& fakes, const std::string& url) {
  // The URL must begin with piston_meta's base URL; cutting that many characters leaves the path,
  // such as "/v1/packages/<digest>/26.3.json".
  return url.substr(fakes.base_url("piston_meta").size());
}

}  // namespace

Json served_manifest(const FakeServices& fakes) { return rewritten(fakes, real_documents().manifest); }

Json served_version_file(const FakeServices& fakes, const std::string& id) {
  const auto& documents = real_documents();
  if (id == "26.2") return rewritten(fakes, documents.v26_2);
  if (id == "26.3") return rewritten(fakes, documents.v26_3);
  throw std::invalid_argument("fakes: no version file " + id);
}

std::string version_file_path(const FakeServices& fakes, const std::string& id) {
  const Json manifest = served_manifest(fakes);
  for (const auto& version : manifest["versions"]) {
    // The path comes from the rewritten manifest, so the route matches the URL a client reads from
    // the served manifest.
    if (version["id"] == id) return path_below_service(fakes, version["url"].get<std::string>());
  }
  throw std::invalid_argument("fakes: no manifest entry " + id);
}

void add_mojang_routes(FakeServices& fakes) {
  fakes.on("GET", "piston_meta", kManifestPath, Reply::json(served_manifest(fakes)));
  for (const std::string id : {"26.2", "26.3"}) {
    fakes.on("GET", "piston_meta", version_file_path(fakes, id), Reply::json(served_version_file(fakes, id)));
  }
}

}  // namespace korvanta::fakes
