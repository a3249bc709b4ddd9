#pragma once
// Lookup and decompression of the embedded page files.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded.hpp"

namespace korvanta::shell {

// The asset stored under exactly this path, or none. Nothing is normalised: a path holding "..",
// a query or any other spelling is simply not in the set.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The file's bytes, or none when the stream is corrupt or not of the recorded size.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace korvanta::shell
