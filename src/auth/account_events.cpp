#include "auth/account_events.hpp"

#include <sys/inotify.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>

#include "auth/account.hpp"
#include "auth/token_store.hpp"
#include "common/paths.hpp"

namespace korvanta {

namespace {

constexpr std::uint32_t kAccountFileChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

// Whether the inotify events in `events` may have changed the file named `name`.
bool names_file(std::span<const char> events, std::string_view name) {
  for (std::size_t at = 0; at + sizeof(inotify_event) <= events.size();) {
    inotify_event event;
    std::memcpy(&event, events.data() + at, sizeof event);
    if (event.mask & IN_Q_OVERFLOW) return true;
    if (event.len && std::string_view(events.data() + at + sizeof event) == name) return true;
    at += sizeof event + event.len;
  }
  return false;
}

void publish_sign_in(App& app, std::function<std::optional<Json>(const Json&)> change) {
  app.emit_state(kSignInEvent, change);
}

}  // namespace

Task<void> publish_account(App& app) {
  const auto account = co_await load_account(app);
  const Json stored = account ? account_json(*account) : Json(nullptr);
  app.emit_state(kAccountEvent, [&](const Json&) { return std::optional<Json>(stored); });
}

// The one sender of the account: its reads follow one another, so an older read never follows a newer.
Task<void> watch_account(App& app) {
  const auto data = app_data_dir(app);
  if (!data) co_return co_await publish_account(app);
  const std::string file = account_file_path(*data).filename().string();
  co_await run_blocking([folder = *data] {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  });
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) co_return co_await publish_account(app);
  asio::posix::stream_descriptor changes(co_await asio::this_coro::executor, inotify);
  // Watched before the first read, so a change made meanwhile is read again.
  const bool watched = ::inotify_add_watch(inotify, data->c_str(), kAccountFileChanges) >= 0;
  co_await publish_account(app);
  if (!watched) co_return;
  std::array<char, 4096> events;
  for (;;) {
    const auto [error, size] =
        co_await changes.async_read_some(asio::buffer(events), asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    if (names_file(std::span<const char>(events.data(), size), file)) co_await publish_account(app);
  }
}

void publish_sign_in_started(App& app, std::string_view client_id, const Result<DeviceCodeInfo>& started) {
  Json state = Json::object();
  state["clientId"] = trim_client_id(client_id);
  state["code"] = started ? device_code_info_json(*started) : Json(nullptr);
  state["error"] = started ? Json(nullptr) : Json(started.error());
  publish_sign_in(app, [&](const Json&) { return std::optional<Json>(state); });
}

void publish_sign_in_finished(App& app, std::string_view device_code, const CommandResult& finished) {
  // A cancel has already cleared it; an answer that names no current code leaves the newer alone.
  if (!finished && finished.error() == kSignInCancelled) return;
  publish_sign_in(app, [&](const Json& kept) -> std::optional<Json> {
    if (!kept.is_object() || !kept["code"].is_object() || kept["code"].value("deviceCode", "") != device_code)
      return std::nullopt;
    if (finished) return Json(nullptr);
    Json failed = kept;
    failed["error"] = finished.error();
    return failed;
  });
}

void publish_no_sign_in(App& app) {
  publish_sign_in(app, [](const Json&) { return std::optional<Json>(Json(nullptr)); });
}

}  // namespace korvanta
