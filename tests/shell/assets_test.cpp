/*
 * Checks the embedded web assets and the shell's window context. Each asset must decompress to its
 * recorded size, carry the type its extension gives, and be found only by its exact path. The
 * script hash must equal the SHA-256 of the script that the entry document loads, and the window
 * description and icon must hold fixed values.
 */
#include "shell/assets.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include "shell/content_type.hpp"
#include "shell/context.hpp"

namespace korvanta::shell {
namespace {

// Requiring /index.html first keeps an empty asset list from passing the loop without checking
// anything.
TEST(Assets, EveryEmbeddedFileDecompressesToItsSizeWithItsType) {
  const auto assets = embedded_assets();
  ASSERT_NE(find_asset(assets, "/index.html"), nullptr);
  for (const auto& asset : assets) {
    const auto bytes = decompress(asset);
    ASSERT_TRUE(bytes) << asset.path;
    EXPECT_EQ(bytes->size(), asset.size) << asset.path;
    EXPECT_EQ(asset.content_type, content_type_for(asset.path));
  }
}

TEST(Assets, LooksUpExactPathsOnly) {
  const auto assets = embedded_assets();
  // None of these is normalized, percent-decoded, case-folded or stripped of its query, so each
  // must miss even where it would lead to /index.html.
  for (const auto path : {"", "/", "index.html", "/index.html/", "/assets/../index.html", "/./index.html",
                          "/%69ndex.html", "/index.html?x=1", "//index.html", "/INDEX.HTML", "/../etc/passwd"})
    EXPECT_EQ(find_asset(assets, path), nullptr) << path;
}

TEST(Assets, RefusesACorruptStream) {
  // The bytes are not a valid compressed stream at all, so the recorded size never comes into
  // play.
  const EmbeddedAsset broken{"/x.js", "text/javascript", "not brotli at all", 10};
  EXPECT_FALSE(decompress(broken));
  auto index = *find_asset(embedded_assets(), "/index.html");
  // Decompressing the real stream now yields one byte fewer than recorded, and that must count as
  // a failure rather than a short success.
  index.size += 1;  // a stream shorter than recorded
  EXPECT_FALSE(decompress(index));
}

TEST(Assets, ContentTypeFollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"}, {"/assets/index-x.js", "text/javascript"}, {"/assets/index-x.css", "text/css"},
      {"/assets/inter.woff2", "font/woff2"}, {"/logo.svg", "image/svg+xml"}, {"/icon.png", "image/png"},
      {"/data.bin", "application/octet-stream"}, {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Assets, ScriptHashIsTheSha256OfTheDecodedScript) {
  const auto hash = embedded_script_hash();
  // 53 characters: 8 for the opening quote and sha256- prefix, 44 for the base64 of a 32-byte
  // digest, and 1 for the closing quote.
  ASSERT_EQ(hash.size(), 53u);
  // The script the entry document names.
  const auto index = *decompress(*find_asset(embedded_assets(), "/index.html"));
  // Takes the first src attribute after the first script tag. The +5 skips the five characters
  // src=" so that the offset lands on the path.
  const auto src = index.find("src=\"", index.find("<script")) + 5;
  const auto script = decompress(*find_asset(embedded_assets(), index.substr(src, index.find('"', src) - src)));
  ASSERT_TRUE(script);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script->data()), script->size(), digest);
  // For 32 input bytes, EVP_EncodeBlock writes 44 characters and a terminating NUL, so the zeroed
  // 64-byte buffer reads back as a C string.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  EXPECT_EQ(hash, "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'");
}

TEST(Context, DescribesTheMainWindow) {
  const auto context = build_context();
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& window = context.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "/index.html");
  EXPECT_EQ(window.title, "Korvanta");
  EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(1180, 720));
  EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(960, 600));
  EXPECT_FALSE(window.decorations);
  EXPECT_EQ(context.identity.identifier, "com.korvanta.launcher");
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32);
  // 4096 bytes, which is 32 by 32 pixels at four bytes each. The height is checked only through
  // this size.
  EXPECT_EQ(context.default_window_icon->pixels.size(), 32u * 32u * 4u);
}

TEST(Context, AnIconThatDoesNotDecodeIsLeftOut) {
  EXPECT_FALSE(decode_icon(""));
  EXPECT_FALSE(decode_icon("\x89PNG\r\n\x1a\n truncated"));
  EXPECT_FALSE(decode_icon(embedded_window_icon_png().substr(0, 40)));
}

}  // namespace
}  // namespace korvanta::shell
