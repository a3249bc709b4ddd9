#pragma once
// The loader step of a launch: the profile that is laid over the vanilla version file.

#include <optional>
#include <string>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "game/launch_config.hpp"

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

}  // namespace korvanta
