#include "game/content_sync.hpp"

namespace korvanta {

Task<Result<>> sync_content(App&, std::string, Path, const LaunchConfig&) { co_return Result<>{}; }

}  // namespace korvanta
