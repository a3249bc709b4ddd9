#include "shell/web_view.hpp"

#include <chrono>
#include <cstdio>
#include <expected>
#include <memory>

#include "common/endpoints.hpp"
#include "common/json.hpp"
#include "shell/bridge_request.hpp"
#include "shell/bridge_script.hpp"
#include "shell/context_menu.hpp"
#include "shell/main_thread.hpp"
#include "shell/scheme.hpp"

namespace korvanta::shell {

namespace {

using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, Releaser<webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;

// The web view's references to answer one message. Dropped on any thread; released on the main one.
class ReplyHandle {
 public:
  ReplyHandle(WebKitScriptMessageReply* reply, JSCContext* context)
      : refs_{ReplyPtr(webkit_script_message_reply_ref(reply)), add_ref(context)} {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle() {
    on_main_thread([refs = std::move(refs_)] {});
  }

  // Main thread only.
  void send(const CommandResult& result) const {
    Json answer = Json::object();
    answer["ok"] = result.has_value();
    if (result) answer["value"] = *result;
    else answer["error"] = result.error();
    const auto value = adopt(jsc_value_new_from_json(refs_.context.get(), to_compact_json(answer).c_str()));
    webkit_script_message_reply_return_value(refs_.reply.get(), value.get());
  }

 private:
  struct Refs {
    ReplyPtr reply;
    GObjectPtr<JSCContext> context;
  };
  Refs refs_;
};

// A Responder may be called from any thread; the answer is sent on the main thread.
Responder responder_for(std::shared_ptr<const ReplyHandle> handle) {
  return [handle = std::move(handle)](CommandResult result) {
    on_main_thread([handle, result = std::move(result)] { handle->send(result); });
  };
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  // Only the app's own pages load here; outside links go through open_url.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (is_app_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return true;
}

void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// A web process that dies more often than this is taken to die at every load.
constexpr std::size_t kRestartsInAWhile = 3;
constexpr auto kAWhile = std::chrono::minutes(1);

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  keep_editing_items(menu);
  // Nothing left to offer: no menu at all rather than an empty one.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

WebView::WebView(WebKitWebContext* context, std::string_view window_label, BridgeTarget& target,
                 bool driven_by_automation)
    : target_(target), restarts_(kRestartsInAWhile, kAWhile) {
  const auto content = adopt(webkit_user_content_manager_new());
  const std::string script = bridge_script(window_label, endpoint("modrinth"));
  const UserScriptPtr bridge(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), bridge.get());
  const std::string channel(kBridgeChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), channel.c_str(), nullptr);
  g_signal_connect(content.get(), ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_message),
                   this);

  // A new widget's reference is floating; sinking it makes it ours, beside the container's.
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                             "user-content-manager", content.get(),
                                                             "is-controlled-by-automation", driven_by_automation,
                                                             nullptr))));
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_.get(), "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  g_signal_connect(view_.get(), "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

WebView::~WebView() {
  // The view may outlive this object for a while; no message or signal may reach it then.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void WebView::load(std::string uri, std::optional<std::string> document) {
  page_uri_ = std::move(uri);
  page_document_ = std::move(document);
  load_page();
}

// A reload would not do: the view reloads a document it was handed as a white page.
void WebView::load_page() {
  if (page_document_) webkit_web_view_load_html(view_.get(), page_document_->c_str(), page_uri_.c_str());
  else webkit_web_view_load_uri(view_.get(), page_uri_.c_str());
}

void WebView::set_background(const GdkRGBA& colour) { webkit_web_view_set_background_color(view_.get(), &colour); }

void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto& self = *static_cast<WebView*>(data);
  // Loading starts a new web process; the page then asks for the live runs' states as it listens.
  if (self.restarts_.take(RestartBudget::Clock::now())) return self.load_page();
  std::fputs("The page's web process keeps dying; the page is not loaded again until Reload is pressed.\n", stderr);
  self.target_.page_keeps_dying();
}

void WebView::deliver_events(const std::string& batch_json, std::function<void()> done) {
  // The body is the same text for every batch and the batch only its argument, so the page
  // compiles the body once; a script of its own per batch would be parsed, compiled and cached
  // anew each time, a flood's worth of code the page keeps for a while.
  static constexpr std::string_view kBody = "window.__KORVANTA_DELIVER__?.(JSON.parse(batch));";
  const auto finished = [](GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    GError* error = nullptr;
    const auto value =
        adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    const ErrorPtr owned_error(error);
    (*done)();
  };
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "batch", g_variant_new_string(batch_json.c_str()));
  webkit_web_view_call_async_javascript_function(view_.get(), kBody.data(), static_cast<gssize>(kBody.size()),
                                                 g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                 finished, new std::function<void()>(std::move(done)));
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
  auto& self = *static_cast<WebView*>(data);
  const Responder respond = responder_for(std::make_shared<const ReplyHandle>(reply, jsc_value_get_context(message)));

  // A message that is not text reads as an empty one: malformed.
  const TextPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  auto request = read_bridge_request(text ? text.get() : "");
  if (!request) {
    respond(std::unexpected(request.error()));
  } else if (auto* call = std::get_if<CommandCall>(&*request)) {
    self.target_.invoke(call->name, std::move(call->payload), respond);
  } else {
    respond(self.target_.operate(std::get<ShellOperation>(*request)));
  }
  return true;
}

}  // namespace korvanta::shell
