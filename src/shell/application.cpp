// The application: the one web context, the windows of the context, events to the page and
// commands from it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <vector>

#include "common/host_locale.hpp"
#include "common/log_events.hpp"
#include "common/own_environment.hpp"
#include "common/paths.hpp"
#include "common/page_record.hpp"
#include "shell/automation.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_queue.hpp"
#include "shell/extra_certificates.hpp"
#include "shell/opener.hpp"
#include "shell/owned.hpp"
#include "shell/scheme.hpp"
#include "shell/shell.hpp"
#include "shell/test_hook.hpp"
#include "shell/window.hpp"

namespace korvanta::shell {

namespace {

class ShellApplication final : public Application, public App, public WindowHost {
 public:
  ShellApplication(AppContext context, bool opener, CommandHandler handler, bool automation)
      : context_(std::move(context)), opener_(opener), handler_(std::move(handler)), automation_(automation) {}

  void start() {
    web_context_ = create_web_context();
    if (automation_) accept_automation(web_context_.get(), context_.identity, [this] { return driven_view(); });
    for (const auto& config : context_.windows) open_window(config);
  }

  void run() override { gtk_main(); }

  App& app() override { return *this; }

  void emit(std::string_view event, std::string payload_json) override {
    if (events_.push(event, std::move(payload_json))) schedule_delivery();
  }

  // Each change is kept and queued in one hold: a page handed what is kept gets no older change after it.
  void emit_run_state(std::string_view event, std::string_view id, std::string payload_json, bool live) override {
    std::lock_guard lock(record_mutex_);
    record_.run_state(event, id, payload_json, live);
    emit(event, std::move(payload_json));
  }

  void emit_run_detail(std::string_view status_event, std::string_view event, std::string_view id,
                       std::string members_json) override {
    std::lock_guard lock(record_mutex_);
    if (auto detail = record_.run_detail(status_event, event, id, members_json)) emit(event, std::move(*detail));
  }

  void emit_console_line(const ConsoleEvents& console, std::string_view id, std::string_view line) override {
    std::lock_guard lock(record_mutex_);
    record_.console_line(console, id, line);
    emit(console.line, log_line_json(id, line));
  }

  void emit_state(std::string_view event, const std::function<std::optional<Json>(const Json&)>& change) override {
    std::lock_guard lock(record_mutex_);
    if (auto state = record_.state(event, change)) emit(event, std::move(*state));
  }

  bool has_output_room() const override { return events_.has_room(); }

  Result<> open(std::string_view target) override {
    if (!opener_) return std::unexpected(std::string("No opener is registered."));
    return open_with_default_application(target);
  }

  void invoke(const std::string& name, Payload payload, const Responder& respond) override {
    if (!handler_(*this, name, std::move(payload), respond))
      respond(std::unexpected(command_not_found_text(name)));
  }

  void window_resized(int width, int height) override {
    Json size = Json::object();
    size["width"] = width;
    size["height"] = height;
    emit(kResizedEvent, to_compact_json(size));
  }

  void window_closed() override {
    if (--open_windows_ == 0) gtk_main_quit();
  }

  // A page loaded afresh knows nothing of the program: as it listens to an event, it is handed what
  // the host keeps of it (PageRecord), ahead of any newer event. Every page gets it, which changes
  // nothing for one that knew.
  void page_listens(std::string_view event) override {
    std::lock_guard lock(record_mutex_);
    for (auto& payload : record_.replay(event)) emit(event, std::move(payload));
  }

 private:
  GObjectPtr<WebKitWebContext> create_web_context() {
    // The page's storage lives below the data folder so it survives restarts; without a data
    // folder the window still opens, with storage for this run only.
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (auto data = app_data_dir(*this)) {
      // The folders' own bytes: a text copy of a path that is not UTF-8 names another folder.
      const Path web_data = *data / "webview";
      const Path web_cache = web_data / "cache";
      data_manager = adopt(webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                           "base-cache-directory", web_cache.c_str(), nullptr));
    } else {
      data_manager = adopt(webkit_website_data_manager_new_ephemeral());
    }
    auto web_context = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(web_context.get(), context_.assets);
    accept_extra_certificates(web_context.get());
    return web_context;
  }

  void open_window(const WindowConfig& config) {
    auto& window = *windows_.emplace_back(
        std::make_unique<Window>(*this, config, context_.default_window_icon, web_context_.get(), automation_));
    ++open_windows_;
    attach_test_hook(window.view()->get(), window.gtk(), *this);
    window.show(context_.assets);
  }

  // A session drives the first window, while it is open.
  WebKitWebView* driven_view() const {
    WebView* view = windows_.empty() ? nullptr : windows_.front()->view();
    return view ? view->get() : nullptr;
  }

  void schedule_delivery() { g_idle_add_full(G_PRIORITY_DEFAULT, deliver_events, this, nullptr); }

  // One batch at a time: the next is taken once every view has run this one, so a page that takes
  // less than the host sends holds the senders back instead of piling batches up on its way.
  static gboolean deliver_events(gpointer data) {
    auto* self = static_cast<ShellApplication*>(data);
    const std::string batch = batch_json(self->events_.take());
    for (const auto& window : self->windows_) {
      if (auto* view = window->view()) {
        ++self->views_running_batch_;
        view->deliver_events(batch, [self] {
          if (--self->views_running_batch_ == 0) self->batch_delivered();
        });
      }
    }
    if (self->views_running_batch_ == 0) self->batch_delivered();
    return G_SOURCE_REMOVE;
  }

  void batch_delivered() {
    if (events_.delivered()) schedule_delivery();
  }

  AppContext context_;
  bool opener_;
  CommandHandler handler_;
  bool automation_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<std::unique_ptr<Window>> windows_;
  EventQueue events_;
  std::mutex record_mutex_;
  PageRecord record_;
  std::size_t views_running_batch_ = 0;  // main thread only
  std::size_t open_windows_ = 0;
};

}  // namespace

void prefer_shared_memory_frames() { set_own_environment_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1"); }

std::expected<std::unique_ptr<Application>, std::string> Builder::build(AppContext context) {
  if (!handler_) return std::unexpected(std::string("no command handler was registered"));
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name() ? gdk_get_display_arg_name() : g_getenv("DISPLAY");
    return std::unexpected(std::string("failed to initialise GTK: cannot open display") + (display ? std::string(" ") + display : ""));
  }
  keep_host_texts_in_c_locale();
  auto application = std::make_unique<ShellApplication>(std::move(context), opener_, handler_, automation_);
  application->start();
  return application;
}

}  // namespace korvanta::shell
