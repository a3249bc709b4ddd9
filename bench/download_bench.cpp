// Cold download of the 26.2 version file's Linux libraries (real sizes) plus 4,000 asset-sized
// files from the local fake, through download_file at 16 and 32 at a time, against
// `curl --parallel --parallel-max 32` over the same files; then SHA-1 checks against `sha1sum`.
// Prints throughputs and ratios (ours / curl's, ours / sha1sum's), each the best of a few rounds, and
// what two curls reach together, to show the fake is not the ceiling.

#include <atomic>
#include <cstring>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include <boost/asio/use_future.hpp>

#include "common/downloads.hpp"
#include "fake_services.hpp"
#include "mojang_routes.hpp"

using namespace korvanta;
using fakes::Reply;

namespace {

// The service names which fake host serves the file; the path keeps its leading slash for the URL.
// The digest is left empty here and filled in once every file exists.
struct File {
  std::string service;
  std::string path;
  std::shared_ptr<const std::string> bytes;
  std::string sha1;
};

// Draws one 64-bit word per 8 bytes and copies only what still fits, so a size of 13 takes two
// draws, the second giving 5 bytes.
std::string random_bytes(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

// Rules are read in order and the last one that matches wins. A rule with no os, or with os linux,
// sets the answer from its action; other systems' rules are skipped. So [allow, disallow osx]
// gives true, and a lone [allow osx] gives false.
bool applies_to_linux(const Json& library) {
  if (!library.contains("rules")) return true;
  bool allowed = false;
  for (const auto& rule : library["rules"]) {
    const auto os = rule.value("os", Json::object()).value("name", std::string());
    if (os.empty() || os == "linux") allowed = rule["action"] == "allow";
  }
  return allowed;
}

// The fixed seed makes every run draw the same bytes and sizes. Library files keep the declared
// size of each Linux artifact with random content, and the 4,000 assets of 1 to 64 KiB are stored
// under their own digest in two-character folders.
std::vector<File> make_files(const fakes::FakeServices& fakes) {
  std::mt19937_64 random(26);
  std::vector<File> files;
  const Json version = fakes::served_version_file(fakes, "26.2");
  for (const auto& library : version["libraries"]) {
    if (!library.contains("downloads") || !library["downloads"].contains("artifact") || !applies_to_linux(library)) continue;
    const auto& artifact = library["downloads"]["artifact"];
    files.push_back({"libraries", "/" + artifact["path"].get<std::string>(),
                     std::make_shared<const std::string>(random_bytes(random, artifact["size"].get<std::size_t>())), ""});
  }
  std::uniform_int_distribution<std::size_t> asset_size(1024, 64 * 1024);
  for (int i = 0; i < 4000; ++i) {
    auto bytes = std::make_shared<const std::string>(random_bytes(random, asset_size(random)));
    const std::string digest = fakes::sha1_hex(*bytes);
    files.push_back({"resources", "/" + digest.substr(0, 2) + "/" + digest, bytes, ""});
  }
  // Digests are taken after both loops so every file, library or asset, gets its expected SHA-1
  // the same way.
  for (auto& file : files) file.sha1 = fakes::sha1_hex(*file.bytes);
  return files;
}

// Called before each timed step, so every step starts from a reset fake with each file registered
// under its service and path.
void serve(fakes::FakeServices& fakes, const std::vector<File>& files) {
  fakes.reset();
  for (const auto& file : files) fakes.on("GET", file.service, file.path, Reply::shared_bytes(file.bytes));
}

// The leading slash is dropped because appending an absolute path with / would replace root rather
// than join under it.
Path local_path(const Path& root, const File& file) { return root / file.service / file.path.substr(1); }

// Workers share one atomic counter: each increment claims the next index, so no file is fetched
// twice, and a worker stops once the index passes the end. A failure is printed and counted; the
// worker goes on.
Task<void> worker(const fakes::FakeServices* fakes, const std::vector<File>* files, std::atomic<std::size_t>* next,
                  Path root, std::atomic<int>* failures) {
  for (std::size_t i = (*next)++; i < files->size(); i = (*next)++) {
    const File& file = (*files)[i];
    auto done = co_await download_file(fakes->base_url(file.service) + file.path, local_path(root, file), file.sha1, {});
    if (!done) {
      std::fprintf(stderr, "failed: %s\n", done.error().c_str());
      ++*failures;
    }
  }
}

// The same claiming scheme as worker, counting files whose digest does not match.
Task<void> sha1_worker(const std::vector<File>* files, std::atomic<std::size_t>* next, Path root, std::atomic<int>* failures) {
  for (std::size_t i = (*next)++; i < files->size(); i = (*next)++) {
    if (!co_await file_matches_sha1(local_path(root, (*files)[i]), (*files)[i].sha1)) ++*failures;
  }
}

template <class Work>
double seconds_of(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each coroutine gets its own strand; get() waits for every one in turn and rethrows any exception
// one of them ended with.
void run_workers(int count, const std::function<Task<void>()>& make) {
  std::vector<std::future<void>> running;
  for (int i = 0; i < count; ++i) running.push_back(asio::co_spawn(asio::make_strand(runtime()), make(), asio::use_future));
  for (auto& future : running) future.get();
}

// Writes a curl config that fetches `files` into `root`.
void write_curl_config(const Path& config, const fakes::FakeServices& fakes, const std::vector<File>& files, const Path& root) {
  // One url/output pair per file, the form curl reads through -K.
  std::ofstream out(config);
  for (const auto& file : files) {
    out << "url = \"" << fakes.base_url(file.service) << file.path << "\"\n"
        << "output = \"" << local_path(root, file).string() << "\"\n";
  }
}

// --fail turns HTTP errors into a nonzero exit, and --create-dirs is needed because each round
// first removes the whole download root.
std::string curl_command(const fakes::FakeServices& fakes, const Path& config, int parallel) {
  return "curl --no-progress-meter --parallel --parallel-max " + std::to_string(parallel) +
         " --create-dirs -s -S --fail --cacert '" + fakes.ca_file().string() + "' -K '" + config.string() + "'";
}

// The best time of a few rounds, and the most connections any round opened.
struct Measure {
  // Starts far above any real time so the first round always replaces it.
  double seconds = 1e9;
  std::size_t connections = 0;
  void add(double round_seconds, std::size_t round_connections) {
    seconds = std::min(seconds, round_seconds);
    connections = std::max(connections, round_connections);
  }
};

constexpr int kRounds = 3;

}  // namespace

int main() {
  auto& fakes = fakes::shared_fakes();
  const auto files = make_files(fakes);
  double total_bytes = 0;
  for (const auto& file : files) total_bytes += static_cast<double>(file.bytes->size());
  const Path root = fakes.folder() / "bench";
  std::printf("%zu files, %.1f MB; best of %d rounds on a shared machine\n", files.size(), total_bytes / 1e6, kRounds);

  const Path config = fakes.folder() / "curl.config";
  write_curl_config(config, fakes, files, root / "curl");
  // Two curls at once, each with half the files: if they together beat one curl, the fake is not
  // what limits the comparison.
  std::vector<File> halves[2];
  // Even indices go to the first half and odd ones to the second, so the halves differ by at most
  // one file.
  for (std::size_t i = 0; i < files.size(); ++i) halves[i % 2].push_back(files[i]);
  const Path half_configs[2] = {fakes.folder() / "half0.config", fakes.folder() / "half1.config"};
  for (int half = 0; half < 2; ++half) write_curl_config(half_configs[half], fakes, halves[half], root / "curl");
  // Both curls run in the background in one shell, and wait holds it until both have ended, so the
  // timing covers them together.
  const std::string two_curls =
      curl_command(fakes, half_configs[0], 16) + " & " + curl_command(fakes, half_configs[1], 16) + " & wait";

  Measure curl, both_curls, ours[2];
  const int parallels[2] = {16, 32};
  int failures = 0;
  // Each round times curl, the two curls, then ours at 16 and at 32, each after a fresh serve and
  // an emptied root, so every download is cold.
  for (int round = 0; round < kRounds; ++round) {
    serve(fakes, files);
    std::filesystem::remove_all(root);
    const double curl_seconds = seconds_of([&] {
      if (std::system(curl_command(fakes, config, 32).c_str()) != 0) std::fprintf(stderr, "curl failed\n");
    });
    curl.add(curl_seconds, fakes.connections_seen());

    serve(fakes, files);
    std::filesystem::remove_all(root);
    const double both_seconds = seconds_of([&] { (void)std::system(two_curls.c_str()); });
    both_curls.add(both_seconds, fakes.connections_seen());

    for (int which = 0; which < 2; ++which) {
      serve(fakes, files);
      std::filesystem::remove_all(root);
      std::atomic<std::size_t> next = 0;
      std::atomic<int> failed = 0;
      const double seconds = seconds_of([&] {
        run_workers(parallels[which], [&] { return worker(&fakes, &files, &next, root / "ours", &failed); });
      });
      ours[which].add(seconds, fakes.connections_seen());
      // Failures add up over all rounds and both widths; any of them makes the exit code 1.
      failures += failed;
    }
  }
  // Bytes over seconds over 1e6: 120 MB in 2 s gives 60 MB/s.
  const double curl_rate = total_bytes / curl.seconds / 1e6;
  std::printf("curl --parallel-max 32: %.2f s, %.1f MB/s, %zu connections\n", curl.seconds, curl_rate, curl.connections);
  std::printf("two curls at 16 each, together (the fake's headroom): %.2f s, %.1f MB/s\n", both_curls.seconds,
              total_bytes / both_curls.seconds / 1e6);
  for (int which = 0; which < 2; ++which) {
    const double rate = total_bytes / ours[which].seconds / 1e6;
    std::printf("download_file x%d: %.2f s, %.1f MB/s, at most %zu connections, ratio to curl %.2f\n", parallels[which],
                ours[which].seconds, rate, ours[which].connections, rate / curl_rate);
  }
  std::printf("%d failed downloads\n", failures);
  // Time over time, so a figure above 1 means download_file at 32 finished before curl.
  const double ratio = curl.seconds / ours[1].seconds;  // x32, as many in flight as the asset downloads

  // SHA-1 of the same files, files in the page cache for both. Each round of ours first marks the
  // files as changed, so that no digest is given from memory.
  const std::string list = (fakes.folder() / "files.txt").string();
  {
    std::ofstream out(list);
    for (const auto& file : files) out << local_path(root / "ours", file).string() << "\n";
  }
  // sha1sum output is discarded; only its time is used and its digests are not compared.
  const std::string sha1sum = "xargs -a '" + list + "' sha1sum > /dev/null";
  Measure sha1sum_time, ours_sha1[2];
  const int sha1_parallels[2] = {1, 8};
  int mismatches = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Hashing opens no connections, so 0 leaves the connection figure out.
    sha1sum_time.add(seconds_of([&] { (void)std::system(sha1sum.c_str()); }), 0);
    for (int which = 0; which < 2; ++which) {
      // Every file gets a new modification time before each of our timed passes.
      for (const auto& file : files)
        std::filesystem::last_write_time(local_path(root / "ours", file), std::filesystem::file_time_type::clock::now());
      std::atomic<std::size_t> next = 0;
      std::atomic<int> failed = 0;
      ours_sha1[which].add(seconds_of([&] {
        run_workers(sha1_parallels[which], [&] { return sha1_worker(&files, &next, root / "ours", &failed); });
      }), 0);
      mismatches += failed;
    }
  }
  for (int which = 0; which < 2; ++which) {
    std::printf("file_matches_sha1 x%d: %.2f s; sha1sum: %.2f s; ratio %.2f\n", sha1_parallels[which], ours_sha1[which].seconds,
                sha1sum_time.seconds, sha1sum_time.seconds / ours_sha1[which].seconds);
  }
  std::printf("%d mismatches\n", mismatches);
  std::filesystem::remove_all(root);
  std::printf("download_file x32 / curl: %.2fx\n", ratio);
  // Exits 1 on any failed download or digest mismatch; a failing curl is only reported.
  return failures + mismatches == 0 ? 0 : 1;
}
