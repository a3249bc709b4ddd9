#pragma once
// The web view of one window and its bridge: the injected bridge script, the message channel that
// answers every message exactly once, and the rules on what the view may load.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/command.hpp"
#include "shell/bridge_request.hpp"
#include "shell/owned.hpp"
#include "shell/restart_budget.hpp"

namespace korvanta::shell {

// Where the bridge hands the page's messages.
class BridgeTarget {
 public:
  virtual ~BridgeTarget() = default;
  // A launcher command; `respond` may be called later, from any thread.
  virtual void invoke(const std::string& name, Payload payload, const Responder& respond) = 0;
  // One of the shell's own operations ("window:minimize"), answered at once.
  virtual CommandResult operate(const ShellOperation& operation) = 0;
  // The page's web process died again and again: the view no longer loads the page by itself.
  virtual void page_keeps_dying() = 0;
};

class WebView {
 public:
  // `driven_by_automation` marks the view as the one a WebDriver session may drive.
  WebView(WebKitWebContext* context, std::string_view window_label, BridgeTarget& target, bool driven_by_automation);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  WebKitWebView* get() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  // Opens the page at `uri`, and opens it again the same way when the page's web process dies (a
  // crash, the kernel's out-of-memory killer), so the window never stays without its page. A process
  // that dies at every load is not started again without end: past a few deaths in a short while,
  // the target hears of it instead (page_keeps_dying). With the page's document at hand, the view
  // takes it directly: the document then needs no request through the app's scheme before the
  // first paint, and its files still come through that scheme.
  void load(std::string uri, std::optional<std::string> document);

  // Opens the page of the last load again, as the user asks.
  void reload() { load_page(); }

  // What the view shows before the page's first frame: the page's own background.
  void set_background(const GdkRGBA& colour);

  // Hands a batch of events (see batch_json) to the page's listeners; `done` runs on the main
  // thread once the page has run them (or could not).
  void deliver_events(const std::string& batch_json, std::function<void()> done);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);

  void load_page();

  GObjectPtr<WebKitWebView> view_;
  BridgeTarget& target_;
  std::string page_uri_;
  std::optional<std::string> page_document_;
  RestartBudget restarts_;
};

}  // namespace korvanta::shell
