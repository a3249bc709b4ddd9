// Launch figures against the local fake: a cold launch (time, connections) and warm launches of
// the 26.2 library set at real sizes with about 4,000 assets, each compared with the floor of the
// same run: OpenSSL SHA-1 of the same files plus a stat of every asset object. The last line is the
// stricter figure: warm launches that hash every file again.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "bench_app.hpp"
#include "fakes/standin-game/standin_game.hpp"
#include "main/dispatcher.hpp"
#include "main/shared_states.hpp"
#include "support/invoke.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

// Prints when each status of a launch arrives, to show where a launch spends its time.
class TimedApp : public testing::RecordingApp {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (trace && event == "game-status")
      std::printf("  %7.1f ms %s\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                  payload.c_str());
    testing::RecordingApp::emit(event, std::move(payload));
  }
  bool trace = false;
  Clock::time_point start = Clock::now();
};

Task<void> sign_in(Auth& auth) {
  auto login = co_await auth.login.lock();
  *login = GameLogin{"0123456789abcdef0123456789abcdef", "Bench", "token", "client",
                     Clock::now() + std::chrono::hours(1)};
}

bool ran(const std::vector<testing::RecordedEvent>& events, const std::string& id) {
  for (const auto& event : events)
    if (event.name == "game-status" && event.payload["id"] == id &&
        (event.payload["status"] == "running" || event.payload["status"] == "error"))
      return true;
  return false;
}

double launch_seconds(TimedApp& app, testing::CommandHost& host, const std::string& id) {
  const Json config = {
      {"config", {{"instanceId", id}, {"loader", "vanilla"}, {"memoryMb", 256}, {"javaPath", ""}, {"jvmArgs", ""}}}};
  const auto start = Clock::now();
  app.start = start;
  if (!testing::invoke(host, "game_launch", config)) std::abort();
  if (!app.wait_for([&](const auto& events) { return ran(events, id); }, std::chrono::minutes(5))) std::abort();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  testing::invoke(host, "game_kill", Json{{"id", id}});
  return seconds;
}

void sha1_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
  std::vector<char> buffer(1 << 16);
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
    EVP_DigestUpdate(context, buffer.data(), in.gcount());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
}

// The files a launch checks by SHA-1.
std::vector<std::filesystem::path> hashed_files(const std::filesystem::path& minecraft, const fakes::StandinGame& game) {
  std::vector<std::filesystem::path> files{minecraft / "versions/26.3/26.3.jar"};
  for (const auto& path : game.library_paths) files.push_back(minecraft / "libraries" / path);
  files.push_back(minecraft / "assets/indexes/32.json");
  files.push_back(minecraft / "assets/log_configs/client-1.21.2.xml");
  return files;
}

double floor_seconds(const std::filesystem::path& minecraft, const fakes::StandinGame& game) {
  const auto start = Clock::now();
  for (const auto& file : hashed_files(minecraft, game)) sha1_file(file);
  for (const auto& hash : game.asset_hashes) {
    std::error_code error;
    (void)std::filesystem::status(minecraft / "assets/objects" / hash.substr(0, 2) / hash, error);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Marks every hashed file as changed just now, so that a launch cannot go by what it remembers of
// them and hashes them all again, as the first launch of a run does.
void touch(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
}

}  // namespace

int main() {
  auto& fakes = fakes::shared_fakes();
  fakes.reset();
  const auto game = fakes::serve_standin_game(fakes, {.asset_count = 4000, .real_library_sizes = true});

  TimedApp app;
  SharedStates states;
  testing::CommandHost host{app, states};
  testing::run_task(sign_in(states.auth));

  const double cold = launch_seconds(app, host, "cold");
  const auto requests = fakes.requests().size();
  const auto connections = fakes.connections_seen();

  // Launches that hash every file again, then launches of files that stayed unchanged long enough
  // for their checks to be remembered (as between two launches of a player).
  const auto files = hashed_files(app.data_dir() / "minecraft", game);
  std::vector<double> hashed, remembered, floor;
  for (int round = 0; round < kRounds; ++round) {
    touch(files);
    hashed.push_back(launch_seconds(app, host, "hashed-" + std::to_string(round)));
    floor.push_back(floor_seconds(app.data_dir() / "minecraft", game));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  launch_seconds(app, host, "settled");
  for (int round = 0; round < kRounds; ++round) {
    remembered.push_back(launch_seconds(app, host, "remembered-" + std::to_string(round)));
    floor.push_back(floor_seconds(app.data_dir() / "minecraft", game));
  }
  app.trace = true;
  std::printf("one warm launch, files remembered, traced:\n");
  launch_seconds(app, host, "traced");
  std::printf("libraries %zu, assets %zu\n", game.library_paths.size(), game.asset_hashes.size());
  std::printf("cold launch to running: %.3f s, %zu requests over %zu connections\n", cold, requests,
              connections);
  const double floor_median = bench::median(floor);
  std::printf("floor, SHA-1 of the files and stat of the assets (median of %d): %.3f s\n", 2 * kRounds, floor_median);
  std::printf("warm launch to running, unchanged files remembered (median of %d): %.3f s, %.2fx the floor\n", kRounds,
              bench::median(remembered), bench::median(remembered) / floor_median);
  std::printf("warm launch to running, every file hashed again (median of %d): %.3f s\n", kRounds, bench::median(hashed));
  std::printf("warm / floor: %.2fx\n", bench::median(hashed) / floor_median);
  return 0;
}
