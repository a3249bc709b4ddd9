#include "shell/test_hook.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "common/log_events.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"
#include "shell/owned.hpp"

namespace korvanta::shell {

namespace {

using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, Releaser<webkit_script_message_reply_unref>>;

// A question the page asked the test that runs it, waiting for the test's line on stdin.
struct Question {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

struct SmokeRun {
  std::string script;
  GtkWindow* window;
  App* app;
  std::deque<Question> questions;
  GIOChannel* input = nullptr;  // stdin, read once the page asks
};

// One runtime task emits the whole list, so the page must see it in this order.
Task<void> emit_from_runtime(App& app, Json events) {
  for (const auto& event : events) {
    if (!event.is_object() || !event.value("event", Json()).is_string()) continue;
    const std::string name = event["event"].get<std::string>();
    const Json payload = event.value("payload", Json());
    if (const Json live = event.value("live", Json()); live.is_boolean())
      app.emit_run_state(name, payload.value("id", ""), to_compact_json(payload), live.get<bool>());
    else
      app.emit(name, to_compact_json(payload));
  }
  co_return;
}

// A child printing lines of `line_bytes` bytes (ending included) as fast as it can for `seconds`,
// each numbered like a busy server's, read and forwarded as a server's output is: what the page
// gets from a real flood.
Task<void> flood_from_child(App& app, std::string id, std::size_t line_bytes, int seconds) {
  using namespace asio::experimental::awaitable_operators;
  const std::string program =
      "BEGIN { for (f = \"\"; length(f) < n; f = f \"chunk data \"); "
      "for (i = 1; ; i++) print substr(\"[12:00:00] [Server thread/INFO]: Loaded chunk [\" i \", \" i * 7 \"] \" f, 1, n - 1) }";
  auto child = start_process({.program = "awk", .args = {"-v", "n=" + std::to_string(line_bytes), program}});
  if (!child) co_return;
  auto out = (*child)->take_stdout();
  const LineHandler to_page = [&app, &id](std::string line) { emit_server_log(app, id, std::move(line)); };
  asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::seconds(seconds));
  // Named before the co_await: g++ 12 may destroy temporaries inside it twice.
  auto forwarding = forward_output(*out, app, to_page);
  auto ending = limit.async_wait(asio::use_awaitable);
  co_await (std::move(forwarding) || std::move(ending));
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void finish(SmokeRun& run, const std::string& output) {
  say(output);
  gtk_window_close(run.window);
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto& run = *static_cast<SmokeRun*>(data);
  GError* error = nullptr;
  const auto value =
      adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const ErrorPtr owned_error(error);
  if (!value) return finish(run, std::string("SMOKE ERROR: ") + error->message);
  if (jsc_value_is_null(value.get())) return;  // the script waits for a later load of the page
  finish(run, TextPtr(jsc_value_to_string(value.get())).get());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& run = *static_cast<SmokeRun*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, run.script.c_str(), static_cast<gssize>(run.script.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_script_done, &run);
}

// Each line on stdin answers the oldest question, as a string; once stdin ends, every question is
// answered null.
gboolean on_answer(GIOChannel* input, GIOCondition, gpointer data) {
  auto& run = *static_cast<SmokeRun*>(data);
  gchar* line = nullptr;
  const GIOStatus status = g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr);
  const TextPtr owned(line);
  if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  const bool ended = status != G_IO_STATUS_NORMAL;
  while (!run.questions.empty()) {
    Question question = std::move(run.questions.front());
    run.questions.pop_front();
    std::string text = line ? std::string(line) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto value = adopt(ended ? jsc_value_new_null(question.context.get())
                                   : jsc_value_new_string(question.context.get(), text.c_str()));
    webkit_script_message_reply_return_value(question.reply.get(), value.get());
    if (!ended) break;
  }
  return ended ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

gboolean on_emit_request(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& run = *static_cast<SmokeRun*>(data);
  auto request = parse_json_text(TextPtr(jsc_value_to_string(message)).get());
  if (request && request->is_array()) spawn(emit_from_runtime(*run.app, std::move(*request)));
  // {"flood": {"id", "lineBytes", "seconds"}}: a server's console flooded by a child.
  if (request && request->is_object() && request->value("flood", Json()).is_object()) {
    const Json& flood = (*request)["flood"];
    spawn(flood_from_child(*run.app, flood.value("id", std::string()), flood.value("lineBytes", std::size_t{100}),
                           flood.value("seconds", 1)));
  }
  if (request && request->is_object() && request->value("say", Json()).is_string()) say((*request)["say"]);
  // {"ask": text}: the text is printed as a line, and the answer is the test's next line on stdin.
  if (request && request->is_object() && request->value("ask", Json()).is_string()) {
    run.questions.push_back({ReplyPtr(webkit_script_message_reply_ref(reply)), add_ref(jsc_value_get_context(message))});
    if (!run.input) {
      run.input = g_io_channel_unix_new(0);
      g_io_add_watch(run.input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_answer, &run);
    }
    say((*request)["ask"]);
    return true;
  }
  webkit_script_message_reply_return_value(reply, adopt(jsc_value_new_null(jsc_value_get_context(message))).get());
  return true;
}

}  // namespace

void attach_test_hook(WebKitWebView* view, GtkWindow* window, App& app) {
  const char* path = std::getenv("KORVANTA_SMOKE_SCRIPT");
  if (!path || !*path) return;
  std::ifstream file(path, std::ios::binary);
  auto* run = new SmokeRun{{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}, window, &app};
  if (!file) run->script = "throw new Error('cannot read the smoke script');";

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "korvantaSmoke", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::korvantaSmoke", G_CALLBACK(on_emit_request), run);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), run);
}

}  // namespace korvanta::shell
