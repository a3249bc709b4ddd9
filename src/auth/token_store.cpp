#include "auth/token_store.hpp"

#include <mutex>
#include <system_error>

#include "auth/account.hpp"
#include "common/text_files.hpp"
#include "common/utf8.hpp"

namespace korvanta {

namespace {

constexpr std::string_view kStaleTokenPrefix = ".stale-token-";

Task<void> remove_file(Path file) {
  auto remove = [file = std::move(file)] {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  };
  co_await run_blocking(std::move(remove));
}

// The marker that names a keyring entry still to go. Its own file, never a link's target.
Result<Path> stale_marker_path(const App& app, std::string_view user) {
  auto data = app_data_dir(app);
  if (!data) return data;
  if (!is_valid_id(user)) return std::unexpected(std::string("Invalid player id."));
  return *data / (std::string(kStaleTokenPrefix) + std::string(user));
}

Task<void> mark_stale(const App& app, std::string_view user) {
  auto marker = stale_marker_path(app, user);
  if (!marker) co_return;
  auto write = [marker = std::move(*marker)] { (void)replace_file(marker, "", FileAccess::owner_only); };
  co_await run_blocking(std::move(write));
}

Task<void> unmark_stale(const App& app, std::string_view user) {
  if (auto marker = stale_marker_path(app, user)) co_await remove_file(std::move(*marker));
}

Task<bool> is_there(Path file) {
  auto exists = [file = std::move(file)] {
    std::error_code ignored;
    return std::filesystem::symlink_status(file, ignored).type() != std::filesystem::file_type::not_found;
  };
  co_return co_await run_blocking(std::move(exists));
}

// Whether the keyring may hold an entry of `user`, as this data folder tells: a marker names it,
// or the stored account is that player's and its token is not in the fallback file, so its last
// save went into the keyring. A Secret Service this run never saw on the bus (gone before the
// start, and not started on demand) then holds that entry out of reach; it does not hold nothing.
Task<bool> keyring_may_hold(const App& app, std::string_view user) {
  auto marker = stale_marker_path(app, user);
  auto file = token_file_path(app, user);
  if (!marker || !file) co_return false;
  if (co_await is_there(std::move(*marker))) co_return true;
  const auto account = co_await load_account(app);
  co_return account && account->uuid == user && !co_await is_there(std::move(*file));
}

}  // namespace

Task<KeyringAnswer> keyring_call(std::shared_ptr<const CredentialStore> keyring, KeyringRequest request,
                                 std::stop_token stop) {
  co_await detail::throw_if_aborted();
  struct Meeting {
    explicit Meeting(asio::any_io_executor executor) : timer(std::move(executor)) {}
    std::mutex mutex;
    std::optional<KeyringAnswer> answer;
    asio::steady_timer timer;  // touched on the caller's executor only
  };
  const auto executor = co_await asio::this_coro::executor;
  auto meeting = std::make_shared<Meeting>(executor);
  meeting->timer.expires_at(std::chrono::steady_clock::time_point::max());
  const auto call = keyring->ask(std::move(request), [meeting, executor](KeyringAnswer answer) {
    {
      std::lock_guard lock(meeting->mutex);
      meeting->answer = std::move(answer);
    }
    asio::post(executor, [meeting] { meeting->timer.cancel(); });
  });
  std::stop_callback on_stop(std::move(stop), [call] { call->cancel(); });
  for (;;) {
    co_await meeting->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    {
      std::lock_guard lock(meeting->mutex);
      if (meeting->answer) co_return std::move(*meeting->answer);
    }
    // Woken without an answer: the calling task was aborted.
    call->cancel();
    co_await detail::throw_if_aborted();
  }
}

Result<Path> token_file_path(const App& app, std::string_view user) {
  auto data = app_data_dir(app);
  if (!data) return data;
  if (!is_valid_id(user)) return std::unexpected(std::string("Invalid player id."));
  return *data / (".token-" + std::string(user));
}

Task<Result<>> save_refresh_token(const App& app, std::shared_ptr<const CredentialStore> keyring, std::string uuid,
                                  std::string token, std::stop_token stop) {
  // Checked first: a refused player id or data folder leaves no entry behind in the keyring either.
  auto file = token_file_path(app, uuid);
  if (!file) co_return std::unexpected(file.error());
  // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
  KeyringRequest request{KeyringOp::store, uuid, token};
  const auto stored = co_await keyring_call(keyring, std::move(request), stop);
  if (stored.outcome == KeyringOutcome::done) {
    co_await remove_file(std::move(*file));
    co_await unmark_stale(app, uuid);  // the entry now holds this token
    co_return Result<>{};
  }
  // Stopped before the keyring wrote: nothing is written, whatever ended the keyring's call (a
  // dismissed unlock prompt can take the keyring daemon down with it, which answers gone).
  if (stored.outcome == KeyringOutcome::cancelled || stop.stop_requested())
    co_return std::unexpected(std::string(kSignInCancelled));
  // A keyring this run never saw may still hold the token this one replaces.
  const bool older_kept = stored.outcome != KeyringOutcome::no_service || co_await keyring_may_hold(app, uuid);
  auto write = [file = std::move(*file), token = std::move(token)]() -> Result<> {
    // The data folder may not exist yet on a first sign-in, before the account file is written.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto written = replace_file(file, token, FileAccess::owner_only);
    if (!written) return std::unexpected("Couldn't save sign-in: " + written.error());
    return {};
  };
  auto written = co_await run_blocking(std::move(write));
  // A keyring that did not take the token may still hold an older one: it goes once it can, so
  // two copies of a secret never stay.
  if (written && older_kept) co_await mark_stale(app, uuid);
  co_return written;
}

Task<Result<std::optional<std::string>>> read_refresh_token(const App& app,
                                                            std::shared_ptr<const CredentialStore> keyring,
                                                            std::string uuid, std::stop_token stop) {
  using Token = std::optional<std::string>;
  if (auto file = token_file_path(app, uuid)) {
    // A fallback file outlives a save only when the keyring refused that save, so it is newer
    // than whatever entry the keyring still holds. A link there is not the program's own file.
    auto read = [file = std::move(*file)] { return read_text_file_now(file, AtLink::refuse); };
    auto text = co_await run_blocking(std::move(read));
    if (!text) co_return Token();
    if (*text) co_return std::move(*text);
  } else if (!is_valid_id(uuid)) {
    co_return Token();
  }
  KeyringRequest request{KeyringOp::lookup, uuid, {}};
  const auto found = co_await keyring_call(keyring, std::move(request), std::move(stop));
  switch (found.outcome) {
    case KeyringOutcome::done:
      if (!is_valid_utf8(found.secret)) co_return Token();
      co_return Token(found.secret);
    case KeyringOutcome::refused:
    case KeyringOutcome::cancelled:
      co_return std::unexpected(std::string(kKeyringLockedAtRead));
    case KeyringOutcome::gone:
      co_return std::unexpected(std::string(kKeyringGoneAtRead));
    case KeyringOutcome::unreachable:
      co_return std::unexpected(std::string(kKeyringUnreachableAtRead));
    case KeyringOutcome::no_service:
      if (co_await keyring_may_hold(app, uuid)) co_return std::unexpected(std::string(kKeyringUnreachableAtRead));
      break;
    case KeyringOutcome::absent:
      break;
  }
  co_return Token();
}

Task<Result<>> delete_refresh_token(const App& app, std::shared_ptr<const CredentialStore> keyring, std::string uuid,
                                    std::stop_token stop) {
  KeyringRequest request{KeyringOp::clear, uuid, {}};
  auto cleared = co_await keyring_call(keyring, std::move(request), std::move(stop));
  // Asked before the fallback file goes, which tells where the token was saved.
  if (cleared.outcome == KeyringOutcome::no_service && co_await keyring_may_hold(app, uuid))
    cleared.outcome = KeyringOutcome::unreachable;
  if (auto file = token_file_path(app, uuid)) co_await remove_file(std::move(*file));
  std::string_view kept;
  switch (cleared.outcome) {
    case KeyringOutcome::done:
    case KeyringOutcome::absent:
    case KeyringOutcome::no_service:
      co_await unmark_stale(app, uuid);
      co_return Result<>{};
    case KeyringOutcome::gone: kept = kKeyringGoneKeptSignIn; break;
    case KeyringOutcome::unreachable: kept = kKeyringUnreachableKeptSignIn; break;
    case KeyringOutcome::refused:
    case KeyringOutcome::cancelled: kept = kKeyringKeptSignIn; break;
  }
  co_await mark_stale(app, uuid);
  co_return std::unexpected(std::string(kept));
}

Task<std::vector<std::string>> stale_keyring_entries(const App& app) {
  auto data = app_data_dir(app);
  if (!data) co_return std::vector<std::string>{};
  auto list = [dir = std::move(*data)] {
    std::vector<std::string> users;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(kStaleTokenPrefix)) continue;
      std::string user = name.substr(kStaleTokenPrefix.size());
      if (is_valid_id(user)) users.push_back(std::move(user));
    }
    return users;
  };
  co_return co_await run_blocking(std::move(list));
}

Task<void> delete_stale_keyring_entries(const App& app, std::shared_ptr<const CredentialStore> keyring) {
  // Named, not a temporary of the co_await expression (see save_refresh_token).
  auto stale = co_await stale_keyring_entries(app);
  for (auto& uuid : stale) {
    KeyringRequest request{KeyringOp::clear, uuid, {}, false};
    const auto cleared = co_await keyring_call(keyring, std::move(request));
    if (cleared.outcome == KeyringOutcome::done || cleared.outcome == KeyringOutcome::absent)
      co_await unmark_stale(app, uuid);
  }
}

}  // namespace korvanta
