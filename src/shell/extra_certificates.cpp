/*
 * Reads the certificate file named by the variable and lets the web view accept each certificate
 * in it, for the host of the Modrinth endpoint only.
 */
#include "shell/extra_certificates.hpp"

#include <string>
#include <string_view>

#include "common/endpoints.hpp"
#include "shell/owned.hpp"

namespace korvanta::shell {

namespace {

// "host" of "https://host[:port][/path]".
std::string host_of(std::string_view url) {
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
  return std::string(url.substr(0, url.find_first_of(":/?#")));
}

}  // namespace

void accept_extra_certificates(WebKitWebContext* context) {
  const auto file = extra_ca_file();
  if (!file) return;
  GError* error = nullptr;
  const ObjectListPtr certificates(g_tls_certificate_list_new_from_file(file->c_str(), &error));
  const ErrorPtr owned_error(error);
  // A file that cannot be read or parsed leaves the context unchanged.
  if (owned_error) return;
  const std::string host = host_of(endpoint("modrinth"));
  for (GList* item = certificates.get(); item; item = item->next)
    webkit_web_context_allow_tls_certificate_for_host(context, G_TLS_CERTIFICATE(item->data), host.c_str());
}

}  // namespace korvanta::shell
