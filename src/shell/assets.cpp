/*
 * Finds an embedded asset by scanning the set for an exact path match, so the first entry wins if
 * a path appears twice. It then inflates the asset's Brotli stream into a buffer of the recorded
 * size.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

namespace korvanta::shell {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const auto& asset : assets)
    if (asset.path == path) return &asset;
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string bytes(asset.size, '\0');
  std::size_t size = bytes.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                              &size, reinterpret_cast<uint8_t*>(bytes.data()));
  // Brotli sets size to the bytes it actually wrote, so this check also rejects a stream that
  // inflates to fewer bytes than recorded.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return bytes;
}

}  // namespace korvanta::shell
