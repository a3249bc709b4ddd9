#pragma once
// The content type a served file gets from its extension. Shared by the build tool that embeds the
// page and by the shell, so both agree.

#include <string_view>

namespace korvanta::shell {

constexpr std::string_view content_type_for(std::string_view path) {
  struct Mapping {
    std::string_view extension;
    std::string_view type;
  };
  constexpr Mapping kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},  {".ico", "image/x-icon"},    {".woff2", "font/woff2"},
      {".woff", "font/woff"},   {".ttf", "font/ttf"},        {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  for (const auto& mapping : kTypes)
    if (path.ends_with(mapping.extension)) return mapping.type;
  return "application/octet-stream";
}

}  // namespace korvanta::shell
