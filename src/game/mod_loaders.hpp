#pragma once
// The loader step of a launch: the profile that is laid over the vanilla version file. Fabric and
// Quilt publish profiles on their metadata services; Forge and NeoForge publish installers that are
// run once per version to write their profile into the game folder.

#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "game/loader_builds.hpp"

namespace korvanta {

// What the loader step needs besides the request.
struct LoaderContext {
  App& app;
  std::string instance_id;
  std::string java_path;
  Path minecraft;
};

// None for "vanilla"; "Unknown mod loader \"x\"." for a text that names no loader.
Task<Result<std::optional<Json>>> prepare_loader_profile(LoaderContext context, std::string loader);

// The version a Fabric or Quilt loader list names: with `prefer_stable`, the first entry marked
// stable; otherwise (or when that entry has no version text, or none is stable) the first entry.
std::optional<std::string> pick_loader_version(const Json& list, bool prefer_stable);

// A version named by a loader service is used in URL paths and as part of a folder name, so it
// must be plain: letters, digits, '.', '-', '+' and '_', and neither "." nor "..".
bool is_plain_version(std::string_view version);

}  // namespace korvanta
