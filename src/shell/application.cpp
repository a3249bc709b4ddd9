#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

#include "common/endpoints.hpp"
#include "common/paths.hpp"
#include "main/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_queue.hpp"
#include "shell/extra_certificates.hpp"
#include "shell/opener.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"
#include "shell/smoke_hook.hpp"

namespace korvanta::shell {

namespace {

constexpr const char* kScheme = "korvanta";
constexpr std::string_view kOrigin = "korvanta://app";

// The web view's references to answer one message. Dropped on any thread; released on the main one.
class ReplyHandle {
 public:
  ReplyHandle(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle() {
    struct Refs {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* refs = static_cast<Refs*>(data);
          webkit_script_message_reply_unref(refs->reply);
          g_object_unref(refs->context);
          delete refs;
          return G_SOURCE_REMOVE;
        },
        new Refs{reply_, context_});
  }

  // Main thread only.
  void send(const CommandResult& result) {
    Json answer = Json::object();
    answer["ok"] = result.has_value();
    if (result) answer["value"] = *result;
    else answer["error"] = result.error();
    JSCValue* value = jsc_value_new_from_json(context_, to_compact_json(answer).c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// A Responder may be called from any thread; the answer is sent on the main thread.
Responder responder_for(std::shared_ptr<ReplyHandle> handle) {
  return [handle = std::move(handle)](CommandResult result) {
    struct Answer {
      std::shared_ptr<ReplyHandle> handle;
      CommandResult result;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
          answer->handle->send(answer->result);
          return G_SOURCE_REMOVE;
        },
        new Answer{handle, std::move(result)});
  };
}

struct ButtonPress {
  guint button;
  int x_root, y_root;
  guint32 time;
};

class ShellApplication;

struct Window {
  ShellApplication* owner;
  WindowConfig config;
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<ButtonPress> last_press;  // where a drag of the window starts from
  int width = 0, height = 0;
};

class ShellApplication final : public Application, public App {
 public:
  ShellApplication(AppContext context, bool opener, SharedStates& states, CommandHandler handler)
      : context_(std::move(context)), opener_(opener), host_{*this, states}, handler_(handler) {}

  void start() {
    web_context_ = create_web_context();
    for (const auto& config : context_.windows) open_window(config);
  }

  void run() override { gtk_main(); }

  void emit(std::string_view event, std::string payload_json) override {
    if (events_.push(event, std::move(payload_json))) g_idle_add_full(G_PRIORITY_DEFAULT, deliver_events, this, nullptr);
  }

  Result<> open(std::string_view target) override {
    if (!opener_) return std::unexpected(std::string("No opener is registered."));
    return open_with_default_application(target);
  }

 private:
  WebKitWebContext* create_web_context() {
    // The page's storage lives below the data folder so it survives restarts; without a data
    // folder the window still opens, with storage for this run only.
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (auto data = app_data_dir(*this)) {
      const auto web_data = path_text(*data / "webview");
      const auto web_cache = path_text(*data / "webview" / "cache");
      data_manager = webkit_website_data_manager_new("base-data-directory", web_data.c_str(), "base-cache-directory",
                                                     web_cache.c_str(), nullptr);
    } else {
      data_manager = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(web_context, kScheme, serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    accept_extra_certificates(web_context);
    return web_context;
  }

  void open_window(const WindowConfig& config) {
    auto& window = *windows_.emplace_back(std::make_unique<Window>(Window{this, config}));
    ++open_windows_;

    window.gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window.gtk, config.title.c_str());
    gtk_window_set_default_size(window.gtk, config.width, config.height);
    GdkGeometry minimum{};
    minimum.min_width = config.min_width;
    minimum.min_height = config.min_height;
    gtk_window_set_geometry_hints(window.gtk, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window.gtk, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window.gtk, config.decorations);
    if (const auto& icon = context_.default_window_icon) {
      GBytes* pixels = g_bytes_new(icon->pixels.data(), icon->pixels.size());
      GdkPixbuf* pixbuf =
          gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, true, 8, icon->width, icon->height, icon->width * 4);
      gtk_window_set_icon(window.gtk, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(pixels);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(config.label, endpoint("modrinth"));
    WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    const std::string channel(kBridgeChannel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_message),
                     &window);

    window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                               "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(window.view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    g_signal_connect(window.view, "button-press-event", G_CALLBACK(on_button_press), &window);
    g_signal_connect(window.gtk, "configure-event", G_CALLBACK(on_configure), &window);
    g_signal_connect(window.gtk, "window-state-event", G_CALLBACK(on_window_state), &window);
    g_signal_connect(window.gtk, "destroy", G_CALLBACK(on_destroy), &window);
    attach_smoke_hook(window.view, window.gtk, *this);

    gtk_container_add(GTK_CONTAINER(window.gtk), GTK_WIDGET(window.view));
    webkit_web_view_load_uri(window.view, (std::string(kOrigin) + config.page).c_str());
    gtk_widget_show_all(GTK_WIDGET(window.gtk));
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<ShellApplication*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const EmbeddedAsset* asset = uri.starts_with(std::string(kOrigin) + "/")
                                     ? find_asset(self->context_.assets, webkit_uri_scheme_request_get_path(request))
                                     : nullptr;
    std::optional<std::string> bytes = asset ? decompress(*asset) : std::nullopt;

    GBytes* body = nullptr;
    if (bytes) {
      auto* owned = new std::string(std::move(*bytes));
      body = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
                                        owned);
    } else {
      body = g_bytes_new_static("", 0);
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
    const std::string type = bytes ? std::string(asset->content_type) : "text/plain";
    if (!bytes) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page's own fetches read the type from the headers, not from the response's MIME type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto& window = *static_cast<Window*>(data);
    const Responder respond =
        responder_for(std::make_shared<ReplyHandle>(reply, jsc_value_get_context(message)));

    Json request;
    if (jsc_value_is_string(message)) {
      gchar* text = jsc_value_to_string(message);
      request = Json::parse(text, nullptr, false);
      g_free(text);
    }
    if (request.is_object() && request.contains("invoke") && request["invoke"].is_string())
      window.owner->invoke(request["invoke"].get<std::string>(), request, respond);
    else if (request.is_object() && request.contains("op") && request["op"].is_string())
      respond(window.owner->operate(window, request["op"].get<std::string>()));
    else
      respond(std::unexpected(std::string("Malformed message.")));
    return true;
  }

  void invoke(const std::string& name, const Json& request, const Responder& respond) {
    Payload payload = request.contains("args") ? request["args"] : Json::object();
    if (request.contains("bytes")) {
      const Json& bytes = request["bytes"];
      BytesPayload raw;
      for (const auto& byte : bytes.is_array() ? bytes : Json::array()) {
        if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return respond(std::unexpected(std::string("Malformed message.")));
        raw.bytes.push_back(static_cast<char>(byte.get<unsigned>()));
      }
      payload = std::move(raw);
    }
    if (!handler_ || !handler_(host_, name, std::move(payload), respond))
      respond(std::unexpected(command_not_found_text(name)));
  }

  // A shell operation the page asks for, checked against the permission list first.
  CommandResult operate(Window& window, const std::string& operation) {
    if (!is_permitted(window.config.label, operation))
      return std::unexpected(refusal_text(window.config.label, operation));
    // Listeners live in the page; the host broadcasts every event.
    if (operation == "event:listen" || operation == "event:unlisten") return Json(nullptr);
    if (operation == "window:is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(window.gtk)));
    if (operation == "window:minimize") {
      gtk_window_iconify(window.gtk);
      return Json(nullptr);
    }
    if (operation == "window:toggle_maximize" || operation == "window:internal_toggle_maximize") {
      if (gtk_window_is_maximized(window.gtk)) gtk_window_unmaximize(window.gtk);
      else gtk_window_maximize(window.gtk);
      return Json(nullptr);
    }
    if (operation == "window:close") {
      gtk_window_close(window.gtk);
      return Json(nullptr);
    }
    if (operation == "window:start_dragging") {
      if (!window.last_press) return std::unexpected(std::string("No mouse press to drag the window from."));
      const auto& press = *window.last_press;
      gtk_window_begin_move_drag(window.gtk, static_cast<int>(press.button), press.x_root, press.y_root, press.time);
      return Json(nullptr);
    }
    return std::unexpected("The shell does not provide " + operation + ".");
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return true;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
    // Only the app's own pages load here; outside links go through open_url.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri.starts_with(std::string(kOrigin) + "/")) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return true;
  }

  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
      window.last_press = ButtonPress{event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                      event->time};
    return false;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (event->width != window.width || event->height != window.height) {
      window.width = event->width;
      window.height = event->height;
      window.owner->emit_resized(window);
    }
    return false;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) window.owner->emit_resized(window);
    return false;
  }

  void emit_resized(const Window& window) {
    Json size = Json::object();
    size["width"] = window.width;
    size["height"] = window.height;
    emit(kResizedEvent, to_compact_json(size));
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    window.gtk = nullptr;
    window.view = nullptr;
    if (--window.owner->open_windows_ == 0) gtk_main_quit();
  }

  static gboolean deliver_events(gpointer data) {
    auto* self = static_cast<ShellApplication*>(data);
    const auto batch = self->events_.take();
    if (batch.empty()) return G_SOURCE_REMOVE;
    const std::string script = delivery_script(batch);
    for (const auto& window : self->windows_)
      if (window->view)
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }

  AppContext context_;
  bool opener_;
  CommandHost host_;
  CommandHandler handler_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  EventQueue events_;
  std::size_t open_windows_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<Application>, std::string> Builder::build(AppContext context) {
  if (!states_) return std::unexpected(std::string("no shared states were registered"));
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name() ? gdk_get_display_arg_name() : g_getenv("DISPLAY");
    return std::unexpected(std::string("failed to initialise GTK: cannot open display") + (display ? std::string(" ") + display : ""));
  }
  auto application = std::make_unique<ShellApplication>(std::move(context), opener_, *states_, handler_);
  application->start();
  return application;
}

}  // namespace korvanta::shell
