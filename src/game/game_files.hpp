#pragma once
// Making the shared game folder complete before a launch: the client jar, the libraries, the asset
// index and objects, and the logging configuration. Files already present (and matching their
// SHA-1 where one is known) are kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "game/version_file.hpp"

namespace korvanta {

struct FetchItem {
  std::string url;
  Path path;
  std::optional<std::string> sha1;
};

inline constexpr std::size_t kLibraryDownloadLimit = 16;
inline constexpr std::size_t kAssetDownloadLimit = 32;
inline constexpr int kFetchAttempts = 3;
inline constexpr std::size_t kFetchStatusEvery = 25;

// Downloads the items that are missing, `limit` at a time, each with up to 3 attempts, sending
// "preparing" with `label` and its counts; sends nothing when nothing is missing. Two items with
// one destination are fetched once. Fails with the first failure in order of completion, after
// every item has its outcome.
Task<Result<>> fetch_files_parallel(std::vector<FetchItem> items, App& app, std::string instance_id,
                                    std::string label, std::size_t limit);

// An asset index as read: with sorted members, for speed.
using AssetIndex = nlohmann::json;

// The distinct hashes of an asset index's `objects`, in order: texts of 3 characters or more whose
// first two bytes are whole characters (the others are skipped); one that would leave the objects
// folder fails the whole list.
Result<std::vector<std::string>> collect_asset_hashes(const AssetIndex& objects);
// One item per distinct hash: {resources}/{ab}/{hash} to {assets}/objects/{ab}/{hash}.
Result<std::vector<FetchItem>> asset_objects(const AssetIndex& objects, const Path& assets, std::string_view resources);

// The steps of a launch, in this order.
Task<Result<>> ensure_client_jar(App& app, std::string instance_id, const Json& vanilla, Path minecraft);
Task<Result<>> ensure_libraries(App& app, std::string instance_id, const std::vector<LibraryEntry>& libraries,
                                Path minecraft);
// The asset index id.
Task<Result<std::string>> ensure_assets(App& app, std::string instance_id, const Json& merged, Path minecraft);
// The logging argument, when the version file names a logging configuration.
Task<Result<std::optional<std::string>>> ensure_logging_config(App& app, std::string instance_id, const Json& merged,
                                                               Path minecraft);

}  // namespace korvanta
