#include "auth/account_events.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>

#include "auth/account.hpp"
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

// Whether the kept sign-in state is that of the code `device_code`.
bool is_sign_in_of(const Json& kept, std::string_view device_code) {
  return kept.is_object() && kept["code"].is_object() && kept["code"].value("deviceCode", "") == device_code;
}

void publish_sign_in(App& app, std::function<std::optional<Json>(const Json&)> change) {
  app.emit_state(kSignInEvent, change);
}

// What the account file holds now, as the page is sent it.
Json stored_account(const Path& file) {
  const auto account = read_account_file(file);
  return account ? account_json(*account) : Json(nullptr);
}

void publish(App& app, Json stored) {
  app.emit_state(kAccountEvent, [&](const Json&) { return std::optional<Json>(std::move(stored)); });
}

// Sends what the account file holds now. On the watcher's own thread a throw would end the
// program; one failed read is skipped and the next change is read again.
void publish_stored_account(App& app, const Path& file) {
  try {
    publish(app, stored_account(file));
  } catch (...) {
  }
}

}  // namespace

void watch_account(App& app) {
  const auto data = app_data_dir(app);
  if (!data) return publish(app, nullptr);
  const Path folder = *data;
  // A thread of its own that waits on the folder's changes: the file is small, and its reads follow
  // one another, so an older read is never sent after a newer one.
  std::thread([&app, folder] {
    const Path file = account_file_path(folder);
    const std::string name = file.filename().string();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const int changes = ::inotify_init1(IN_CLOEXEC);
    // Watched before the first read, so a change made meanwhile is read again.
    const bool watched = changes >= 0 && ::inotify_add_watch(changes, folder.c_str(), kAccountFileChanges) >= 0;
    publish_stored_account(app, file);
    std::array<char, 4096> events;
    while (watched) {
      const ssize_t size = ::read(changes, events.data(), events.size());
      if (size < 0 && errno == EINTR) continue;
      if (size <= 0) break;
      if (names_file(std::span<const char>(events.data(), static_cast<std::size_t>(size)), name))
        publish_stored_account(app, file);
    }
    if (changes >= 0) ::close(changes);
  }).detach();
}

void publish_sign_in_started(App& app, std::string_view client_id, const Result<DeviceCodeInfo>& started,
                             const std::stop_token& opened) {
  Json state = Json::object();
  state["clientId"] = trim_client_id(client_id);
  state["code"] = started ? device_code_info_json(*started) : Json(nullptr);
  state["error"] = started ? Json(nullptr) : Json(started.error());
  state["polling"] = false;
  // Judged under the record's lock: a cancel or a newer start that lands meanwhile stops `opened`
  // before it publishes, so this never lays a dead code over what it said.
  publish_sign_in(app, [&](const Json&) {
    return opened.stop_requested() ? std::nullopt : std::optional<Json>(state);
  });
}

void publish_sign_in_polling(App& app, std::string_view device_code) {
  publish_sign_in(app, [&](const Json& kept) -> std::optional<Json> {
    if (!is_sign_in_of(kept, device_code)) return std::nullopt;
    Json polling = kept;
    polling["polling"] = true;
    return polling;
  });
}

void publish_sign_in_finished(App& app, std::string_view device_code, const CommandResult& finished) {
  // A cancel has already cleared it and a newer start replaces it, so an answer that names no
  // current code leaves the newer alone; a sign-in ended otherwise (a dismissed keyring prompt) says so.
  publish_sign_in(app, [&](const Json& kept) -> std::optional<Json> {
    if (!is_sign_in_of(kept, device_code)) return std::nullopt;
    if (finished) return Json(nullptr);
    Json failed = kept;
    failed["error"] = finished.error();
    failed["polling"] = false;
    return failed;
  });
}

void publish_no_sign_in(App& app) {
  publish_sign_in(app, [](const Json&) { return std::optional<Json>(Json(nullptr)); });
}

}  // namespace korvanta
