#pragma once
// Making an instance's content folders hold the content it wants, before each launch.

#include <string>
#include <vector>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "game/launch_config.hpp"

namespace korvanta {

// The enabled items in list order; mods are left out for the loader "vanilla".
std::vector<ContentItem> wanted_content(const LaunchConfig& config);

// Content problems become console lines; the step itself always succeeds.
Task<Result<>> sync_content(App& app, std::string instance_id, Path instance_dir, const LaunchConfig& config);

}  // namespace korvanta
