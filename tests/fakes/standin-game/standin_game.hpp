#pragma once
// Serves the stand-in game as the game version "26.3": a version file derived from the real 26.2
// one (its library list and rules kept, every file replaced by a small real jar, every URL pointed
// at the fake), the stand-in client jar, an asset index with generated objects, a logging file and,
// as the version's server download, the stand-in server.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "fakes/fake_services.hpp"

namespace korvanta::fakes {

struct StandinGameOptions {
  std::size_t asset_count = 30;
  // 0: every library is the small stand-in library jar; otherwise each library is a generated body
  // of its real size (the jar then loads no class; for measuring file work only).
  bool real_library_sizes = false;
  // The Java the version file asks for. The stand-in runs on 17; a newer number makes the
  // launcher provision that runtime (whose java still has to run the stand-in).
  std::uint32_t java_major = 17;
};

struct StandinGame {
  Json version;                            // the derived version file, as served
  std::vector<std::string> library_paths;  // the library paths Linux selects, in order
  std::vector<std::string> asset_hashes;
};

StandinGame serve_standin_game(FakeServices& fakes, const StandinGameOptions& options = {});

// The path below the "libraries" service of a library file.
inline std::string library_route(const std::string& path) { return "/" + path; }

}  // namespace korvanta::fakes
