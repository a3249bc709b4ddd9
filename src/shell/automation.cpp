/*
 * Lets WebKit automation sessions drive the shell. accept_automation reads the version, allows
 * automation on the context and hooks session start. Each started session is then given the
 * program's name and version, and whenever it asks for a view it gets the one the callback
 * returns.
 */
#include "shell/automation.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "shell/owned.hpp"

namespace korvanta::shell {

namespace {

using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, Releaser<webkit_application_info_unref>>;

// Heap state shared by both signal handlers. Its lifetime follows the context's
// "automation-started" connection.
struct Automation {
  std::string name;
  unsigned major = 0, minor = 0, micro = 0;
  std::function<WebKitWebView*()> driven_view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The callback's view is handed back as it is; null when it has none.
  return static_cast<Automation*>(data)->driven_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& automation = *static_cast<Automation*>(data);
  // The driver matches a session's requested browser name and version against these.
  const ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), automation.name.c_str());
  webkit_application_info_set_version(info.get(), automation.major, automation.minor, automation.micro);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &automation);
}

}  // namespace

void accept_automation(WebKitWebContext* context, const Identity& identity,
                       std::function<WebKitWebView*()> driven_view) {
  // sscanf leaves zero in each part it cannot read: "1.4" gives 1.4.0, and text with no leading
  // number gives 0.0.0.
  auto* automation = new Automation{std::string(identity.product_name), 0, 0, 0, std::move(driven_view)};
  std::sscanf(std::string(identity.version).c_str(), "%u.%u.%u", &automation->major, &automation->minor,
              &automation->micro);
  webkit_web_context_set_automation_allowed(context, true);
  // The destroy notify frees the Automation once this handler is disconnected or the context is
  // finalised.
  g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), automation,
                        [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace korvanta::shell
