#include "game/mod_loaders.hpp"

#include <array>
#include <string_view>

namespace korvanta {

namespace {

constexpr std::array<std::string_view, 4> kModLoaders = {"fabric", "quilt", "forge", "neoforge"};

}  // namespace

Task<Result<std::optional<Json>>> prepare_loader_profile(LoaderContext, std::string loader) {
  if (loader == "vanilla") co_return std::optional<Json>();
  if (std::ranges::find(kModLoaders, loader) != kModLoaders.end())
    co_return std::unexpected("The " + loader + " loader is not available in this build yet.");
  co_return std::unexpected("Unknown mod loader \"" + loader + "\".");
}

}  // namespace korvanta
