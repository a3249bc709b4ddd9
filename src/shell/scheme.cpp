/*
 * Serves the embedded assets from memory under the korvanta scheme. Each request is matched to an
 * asset by its path and decompressed, then answered with the asset's content type, or with an
 * empty plain-text 404.
 */
#include "shell/scheme.hpp"

#include <optional>

#include "shell/assets.hpp"
#include "shell/owned.hpp"

namespace korvanta::shell {

namespace {

constexpr const char* kScheme = "korvanta";

using HeadersPtr = std::unique_ptr<SoupMessageHeaders, Releaser<soup_message_headers_unref>>;

// With no text this gives an empty static buffer. Otherwise the string moves to the heap and is
// deleted when the last reference to the bytes is released.
BytesPtr bytes_of(std::optional<std::string> text) {
  if (!text) return BytesPtr(g_bytes_new_static("", 0));
  auto* owned = new std::string(std::move(*text));
  return BytesPtr(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<std::span<const EmbeddedAsset>*>(data);
  // Only URIs under the app origin are looked up, so any other host on the same scheme gets a 404.
  const EmbeddedAsset* asset = is_app_uri(webkit_uri_scheme_request_get_uri(request))
                                   ? find_asset(assets, webkit_uri_scheme_request_get_path(request))
                                   : nullptr;
  // A missing asset, and one that decompress yields no text for, both end as a 404.
  std::optional<std::string> text = asset ? decompress(*asset) : std::nullopt;
  const bool found = text.has_value();
  const std::string type = found ? std::string(asset->content_type) : "text/plain";

  const BytesPtr body = bytes_of(std::move(text));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
  // The length given is that of the body served, and the stream reads the same bytes the body
  // holds.
  const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(body.get())));
  if (!found) webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The page's own fetches read the type from the headers, not from the response's MIME type.
  HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  soup_message_headers_replace(headers.get(), "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // the response takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_app_uri(std::string_view uri) { return uri.starts_with(std::string(kAppOrigin) + "/"); }

std::string app_uri(std::string_view path) { return std::string(kAppOrigin) + std::string(path); }

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets) {
  // The context owns a heap copy of the span, which its destroy notify deletes. The span only
  // views the assets, so they must stay alive as long as the context.
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, new std::span<const EmbeddedAsset>(assets),
                                         [](gpointer data) { delete static_cast<std::span<const EmbeddedAsset>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace korvanta::shell
