#pragma once
// The Microsoft refresh token of an account and the rule of its copies.
//
// A signed-in account has up to three copies on this machine: its keyring entry (the Secret
// Service, under the service "Korvanta Launcher" and the account uuid), the fallback file
// ".token-<uuid>" of the data folder, and `account.json`, which names whose token that is.
// - A save reaches the keyring or, while the keyring refuses it, the fallback file; a save that
//   reaches the keyring removes the file, so the file, while it exists, holds the newest token.
// - A save is cancelled only until a copy is written: while the keyring waits on the user (its
//   unlock prompt), or when the keyring did not take it, before the fallback file. Then nothing is
//   written; past that point it completes, so no saved copy is ever reported unsaved.
// - A sign-out deletes the entry (asking the keyring to be unlocked first), the file and
//   `account.json`, and says so whenever the keyring kept its entry.
// - A keyring out of reach is never one that holds nothing. Wherever it may still hold an entry
//   that is to go (a sign-out it did not answer, or a newer token saved to the file instead), the
//   marker ".stale-token-<uuid>" says so until the entry is deleted or a save into the keyring
//   replaces it; the next sign-out, and the next start, delete what the markers name.
// The keyring's calls run one after another in the order they were asked, so a delete asked
// after a save always runs after it.
// Copies of the program on one data folder take turns on the lock file ".sign-in.lock" (see
// auth/sign_in_lock.hpp), never across a request to an outside service: a sign-out holds it from
// start to end, a launch's refresh to read the account and its token and again for each save,
// which it makes only while that account is still the stored one, a sign-in for its saves. So a
// sign-out in any copy is never undone. Where the data folder's file system keeps no locks, only
// each copy's own order holds.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

inline constexpr std::string_view kCredentialService = "Korvanta Launcher";

enum class KeyringOp { store, lookup, clear };

struct KeyringRequest {
  KeyringOp op;
  std::string user;
  std::string secret;  // for a store: the bytes as given, no conversion, no terminator
  bool may_ask_user = true;  // a lookup or clear may show the keyring's unlock prompt
};

// How a keyring call ended.
enum class KeyringOutcome {
  done,       // stored, found (with its secret), or no entry left
  absent,     // a lookup found no entry
  refused,    // the keyring stays locked (its prompt was dismissed), or kept an entry it was to delete
  unreachable,  // the keyring could not be reached (gone, hung) or answered an error; nothing changed
  no_service,   // no Secret Service was ever on the session bus: no keyring holds anything of ours
  cancelled,  // the caller's stop ended it while it waited on the user; nothing changed
  gone,       // the Secret Service left the session bus before it answered
};

struct KeyringAnswer {
  KeyringOutcome outcome;
  std::string secret;  // a lookup's bytes when done
};

// One call asked of a keyring.
class KeyringCall {
 public:
  virtual ~KeyringCall() = default;
  // Ends the call as soon as it can: a call not yet begun, or one waiting on the user, answers
  // cancelled and changes nothing; one past that point still answers what it did.
  virtual void cancel() = 0;
};

// A keyring: one owner that runs every call asked of it one after another, in order.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // `answer` is called exactly once, from the keyring's own thread.
  virtual std::shared_ptr<KeyringCall> ask(KeyringRequest request,
                                           std::function<void(KeyringAnswer)> answer) const = 0;
};

// The Secret Service of the session, shared by everything in the process.
std::shared_ptr<const CredentialStore> secret_service();
// At the program's end: ends every call still owed, so an unlock prompt goes with the program,
// waiting at most `limit` for the call under way to let go of its prompt.
void end_keyring_calls(std::chrono::milliseconds limit);

// Asks `keyring` and waits for its answer. A request on `stop` cancels the call and waits for what
// it then answers; an abort of the calling task leaves at once and cancels the call.
Task<KeyringAnswer> keyring_call(std::shared_ptr<const CredentialStore> keyring, KeyringRequest request,
                                 std::stop_token stop = {});

// The fallback file of `user`. The uuid comes from an outside service or the account file, so it
// must be a plain id before it becomes a file name.
Result<Path> token_file_path(const App& app, std::string_view user);

inline constexpr std::string_view kSignInCancelled = "Sign-in cancelled.";
inline constexpr std::string_view kKeyringKeptSignIn =
    "Signed out, but your keyring is locked, so your saved sign-in is still in it.";
inline constexpr std::string_view kKeyringGoneKeptSignIn =
    "Signed out, but your keyring closed before it answered, so your saved sign-in may still be in it.";
inline constexpr std::string_view kKeyringLockedAtRead =
    "Your keyring is locked, so your saved sign-in can't be read. Unlock it and try again.";
inline constexpr std::string_view kKeyringGoneAtRead =
    "Your keyring closed before it gave your saved sign-in. Try again.";
inline constexpr std::string_view kKeyringUnreachableKeptSignIn =
    "Signed out, but your keyring can't be reached, so your saved sign-in may still be in it.";
inline constexpr std::string_view kKeyringUnreachableAtRead =
    "Your keyring can't be reached, so your saved sign-in can't be read. Check that it's running and try again.";

// Saves `token` for `uuid`. A stop while the keyring waits on the user, or one that came before a
// keyring that did not take the token answered, ends it with kSignInCancelled and nothing written.
Task<Result<>> save_refresh_token(const App& app, std::shared_ptr<const CredentialStore> keyring, std::string uuid,
                                  std::string token, std::stop_token stop = {});
// The newest token of `uuid`, or none. Fails, with the text for the user, only when the keyring
// could not say (left locked, or gone).
Task<Result<std::optional<std::string>>> read_refresh_token(const App& app,
                                                            std::shared_ptr<const CredentialStore> keyring,
                                                            std::string uuid, std::stop_token stop = {});
// Deletes the entry and the fallback file of `uuid`. Fails, with the text for the user, only when
// the keyring may still hold the entry (left locked, its prompt ended by `stop`, gone or out of
// reach), which its stale-token marker then names; the file goes all the same.
Task<Result<>> delete_refresh_token(const App& app, std::shared_ptr<const CredentialStore> keyring, std::string uuid,
                                    std::stop_token stop = {});
// The players whose keyring entry is still to go, from their markers.
Task<std::vector<std::string>> stale_keyring_entries(const App& app);
// Deletes what the markers name without asking the user: an entry in a locked keyring stays named.
Task<void> delete_stale_keyring_entries(const App& app, std::shared_ptr<const CredentialStore> keyring);

}  // namespace korvanta
