#pragma once
// The game's metadata service as the fake serves it: the real version manifest and 26.2 version
// file with their URLs pointing at the fake, plus a "26.3" entry whose version file is 26.2's with
// its id changed.

#include <string>

#include "common/json.hpp"
#include "fake_services.hpp"

namespace korvanta::fakes {

inline constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";

// The manifest as served (a parsed copy).
Json served_manifest(const FakeServices& fakes);
// The version file of "26.2" or "26.3" as served.
Json served_version_file(const FakeServices& fakes, const std::string& id);
// The path below "piston_meta" where the version file of `id` is served.
std::string version_file_path(const FakeServices& fakes, const std::string& id);

}  // namespace korvanta::fakes
