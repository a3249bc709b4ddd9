#include "game/game_files.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "common/downloads.hpp"
#include "common/endpoints.hpp"
#include "common/json_read.hpp"
#include "common/url_encoding.hpp"
#include "common/utf8.hpp"
#include "game/command_line.hpp"
#include "game/game_status.hpp"
#include "game/json_lookup.hpp"

namespace korvanta {

namespace {

// About the blocking pool's size: hashing is bound by the processor.
constexpr std::size_t kChecksInFlight = 8;

// Runs job(0) to job(count - 1) with at most `limit` in flight, starting them in order as places free
// up. The jobs take turns on one strand, so they share the caller's data without locks.
template <class Job>
Task<void> run_in_order(std::size_t count, std::size_t limit, Job job) {
  std::size_t next = 0;
  auto worker = [&]() -> Task<void> {
    while (next < count) co_await job(next++);
  };
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  using Worker = decltype(asio::co_spawn(strand, worker(), asio::deferred));
  std::vector<Worker> workers;
  for (std::size_t i = 0; i < std::min(limit, count); ++i) workers.push_back(asio::co_spawn(strand, worker(), asio::deferred));
  // A group of none never completes (and its waiter is dropped unresumed): nothing to wait for.
  if (workers.empty()) co_return;
  // Cancelling the caller cancels every worker; the group completes once all have stopped.
  auto [order, exceptions] = co_await asio::experimental::make_parallel_group(std::move(workers))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (const auto& exception : exceptions)
    if (exception) std::rethrow_exception(exception);
}

// What the downloads of one batch share.
struct Batch {
  std::vector<FetchItem> missing;
  std::size_t done = 0;
  std::optional<std::string> first_failure;
  App& app;
  std::string instance_id;
  std::string label;
};

Task<Result<>> fetch_with_attempts(const FetchItem& item) {
  Result<> outcome;
  const LogSink quiet = ignore_progress();
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    outcome = co_await download_file(item.url, item.path, item.sha1, quiet);
    if (outcome) break;
  }
  co_return outcome;
}

Task<void> fetch_one(Batch& batch, std::size_t index) {
  auto outcome = co_await fetch_with_attempts(batch.missing[index]);
  if (!outcome && !batch.first_failure) batch.first_failure = outcome.error();
  const std::size_t done = ++batch.done;
  const std::size_t total = batch.missing.size();
  if (done % kFetchStatusEvery == 0 || done == total) {
    emit_game_preparing(batch.app, batch.instance_id,
                        batch.label + " (" + std::to_string(done) + "/" + std::to_string(total) + ")",
                        static_cast<float>(done) / static_cast<float>(total));
  }
}

// The asset index is read into sorted maps: the order-keeping reader searches its members one by one,
// which costs more than all the presence checks of a warm launch for an index of thousands of objects.
// The service writes the index sorted by name, so the walk keeps its order.
Task<Result<AssetIndex>> read_asset_index(Path path) {
  auto read = [path]() -> Result<AssetIndex> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string(std::strerror(errno)));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
    return parse_json_text<AssetIndex>(text.str());
  };
  co_return co_await run_blocking(std::move(read));
}

// Whether each item without a SHA-1 exists, as file_matches_sha1 judges it, tested in one pass on the
// blocking pool: thousands of asset objects cost one hop instead of one each.
Task<std::vector<bool>> presence_of_unhashed(const std::vector<FetchItem>& items) {
  auto test = [&items] {
    std::vector<bool> present(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].sha1) continue;
      std::error_code ignored;
      present[i] = std::filesystem::exists(items[i].path, ignored);
    }
    return present;
  };
  co_return co_await run_blocking(std::move(test));
}

// One file the launch needs whole: kept when it matches, else downloaded with its progress lines
// in the instance's console.
Task<Result<>> ensure_single_file(App& app, const std::string& instance_id, std::optional<std::string> url,
                                  std::string missing_text, Path path, std::optional<std::string> sha1) {
  if (co_await file_matches_sha1(path, sha1)) co_return Result<>{};
  if (!url) co_return std::unexpected(std::move(missing_text));
  const LogSink console = game_log_sink(app, instance_id);
  co_return co_await download_file(*url, path, sha1, console);
}

}  // namespace

Task<Result<>> fetch_files_parallel(std::vector<FetchItem> items, App& app, std::string instance_id,
                                    std::string label, std::size_t limit) {
  Batch batch{.app = app, .instance_id = std::move(instance_id), .label = std::move(label)};
  std::unordered_set<std::string> destinations;
  std::erase_if(items, [&](const FetchItem& item) { return !destinations.insert(item.path.native()).second; });
  auto present = co_await presence_of_unhashed(items);
  // The SHA-1 checks are independent reads on the blocking pool, so several run at once. (Jobs are
  // named, not temporaries: g++ 12 destroys temporaries inside co_await expressions twice.)
  auto check = [&](std::size_t i) -> Task<void> {
    if (items[i].sha1) present[i] = co_await file_matches_sha1(items[i].path, items[i].sha1);
  };
  co_await run_in_order(items.size(), kChecksInFlight, check);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!present[i]) batch.missing.push_back(std::move(items[i]));
  if (batch.missing.empty()) co_return Result<>{};

  emit_game_preparing(batch.app, batch.instance_id, batch.label, 0.0f);
  auto fetch = [&](std::size_t i) { return fetch_one(batch, i); };
  co_await run_in_order(batch.missing.size(), limit, fetch);
  if (batch.first_failure) co_return std::unexpected(*batch.first_failure);
  co_return Result<>{};
}

Result<std::vector<std::string>> collect_asset_hashes(const AssetIndex& objects) {
  std::vector<std::string> hashes;
  if (!objects.is_object()) return hashes;
  std::unordered_set<std::string> seen;
  for (const auto& [name, object] : objects.items()) {
    auto hash = json_string_at(object, "hash");
    if (!hash || hash->size() < 3) continue;
    if (auto checked = check_asset_hash(*hash); !checked) return std::unexpected(checked.error());
    const bool splits = utf8_prefix(*hash, 2).size() == 2;  // its folder is its first two bytes
    if (splits && seen.insert(*hash).second) hashes.push_back(std::move(*hash));
  }
  return hashes;
}

Result<std::vector<FetchItem>> asset_objects(const AssetIndex& objects, const Path& assets,
                                             std::string_view resources) {
  auto hashes = collect_asset_hashes(objects);
  if (!hashes) return std::unexpected(hashes.error());
  std::vector<FetchItem> items;
  items.reserve(hashes->size());
  for (std::string& hash : *hashes) {
    const std::string prefix = hash.substr(0, 2);
    items.push_back({std::string(resources) + "/" + path_segment(prefix) + "/" + path_segment(hash),
                     assets / "objects" / prefix / hash, std::nullopt});
  }
  return items;
}

Task<Result<>> ensure_client_jar(App& app, std::string instance_id, const Json& vanilla, Path minecraft) {
  const auto url = json_string_at(vanilla, "downloads", "client", "url");
  const std::string missing = "No client download for this version.";
  const Path jar = client_jar_path(minecraft);
  const auto sha1 = json_string_at(vanilla, "downloads", "client", "sha1");
  co_return co_await ensure_single_file(app, instance_id, url, missing, jar, sha1);
}

Task<Result<>> ensure_libraries(App& app, std::string instance_id, const std::vector<LibraryEntry>& libraries,
                                Path minecraft) {
  std::vector<FetchItem> items;
  for (const LibraryEntry& library : libraries) {
    if (library.url.empty()) continue;  // placed by a loader's installer; only put on the classpath
    items.push_back({library.url, libraries_dir(minecraft) / library.path, library.sha1});
  }
  const std::string label = "Downloading libraries";
  co_return co_await fetch_files_parallel(std::move(items), app, std::move(instance_id), label, kLibraryDownloadLimit);
}

Task<Result<std::string>> ensure_assets(App& app, std::string instance_id, const Json& merged, Path minecraft) {
  const std::string index_id = json_string_at(merged, "assetIndex", "id").value_or(std::string(kGameVersion));
  if (auto checked = check_asset_index_id(index_id); !checked) co_return std::unexpected(checked.error());
  const Path assets = assets_dir(minecraft);
  const Path index_file = assets / "indexes" / (index_id + ".json");
  const auto url = json_string_at(merged, "assetIndex", "url");
  const std::string missing = "No asset index.";
  const auto sha1 = json_string_at(merged, "assetIndex", "sha1");
  auto fetched = co_await ensure_single_file(app, instance_id, url, missing, index_file, sha1);
  if (!fetched) co_return std::unexpected(fetched.error());

  auto index = co_await read_asset_index(index_file);
  if (!index) co_return std::unexpected(index.error());
  const AssetIndex* objects = json_member(*index, "objects");
  auto items = asset_objects(objects ? *objects : AssetIndex(), assets, endpoint("resources"));
  if (!items) co_return std::unexpected(items.error());
  const std::string label = "Downloading assets";
  auto downloaded = co_await fetch_files_parallel(std::move(*items), app, std::move(instance_id), label,
                                                  kAssetDownloadLimit);
  if (!downloaded) co_return std::unexpected(downloaded.error());
  co_return index_id;
}

Task<Result<std::optional<std::string>>> ensure_logging_config(App& app, std::string instance_id, const Json& merged,
                                                               Path minecraft) {
  const Json* client = json_at(merged, "logging", "client");
  if (!client || !client->is_object()) co_return std::nullopt;
  const auto argument = json_string_at(*client, "argument");
  const auto file_id = json_string_at(*client, "file", "id");
  const auto url = json_string_at(*client, "file", "url");
  if (!argument || !file_id || !url) co_return std::nullopt;
  if (auto checked = check_logging_file_id(*file_id); !checked) co_return std::unexpected(checked.error());

  const Path path = assets_dir(minecraft) / "log_configs" / *file_id;
  const std::string missing;  // the URL is known here
  const auto sha1 = json_string_at(*client, "file", "sha1");
  auto fetched = co_await ensure_single_file(app, instance_id, url, missing, path, sha1);
  if (!fetched) co_return std::unexpected(fetched.error());

  std::string result = *argument;
  const std::string local = path.native();
  const std::string placeholder = "${path}";
  for (auto at = result.find(placeholder); at != std::string::npos; at = result.find(placeholder, at + local.size()))
    result.replace(at, placeholder.size(), local);
  co_return result;
}

}  // namespace korvanta
