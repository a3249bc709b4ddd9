#pragma once
// The Microsoft refresh token of an account: in the Secret Service (libsecret) under the service
// "Korvanta Launcher" and the account uuid, or in the fallback file ".token-<uuid>" of the data
// folder while the store refuses it.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

inline constexpr std::string_view kCredentialService = "Korvanta Launcher";

// The credential store's entries, one per user. Every call is a blocking round trip that may wait
// on the user for as long as they leave it (a locked keyring asks to be unlocked), so callers make
// them off the runtime. Once `stop` is requested, a pending unlock prompt is dismissed and the
// call fails without touching the entry.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret is stored as the bytes given: no conversion, no terminator.
  virtual Result<> set_secret(const std::string& user, std::string_view bytes, std::stop_token stop) const = 0;
  virtual Result<std::string> get_secret(const std::string& user, std::stop_token stop) const = 0;
  // Succeeds when no entry is left, also when there was none.
  virtual Result<> delete_secret(const std::string& user, std::stop_token stop) const = 0;
};

// The Secret Service of the session, shared by everything in the process.
std::shared_ptr<const CredentialStore> secret_service();

// The fallback file of `user`. The uuid comes from an outside service or the account file, so it
// must be a plain id before it becomes a file name.
Result<Path> token_file_path(const App& app, std::string_view user);

inline constexpr std::string_view kSignInCancelled = "Sign-in cancelled.";
inline constexpr std::string_view kKeyringKeptSignIn =
    "Signed out, but your keyring is locked, so your saved sign-in is still in it.";

// Each call below waits for the store only as long as its caller does: a request on `stop`, or an
// abort of the calling task, ends the wait at once (the caller may hold the sign-in lock while an
// unlock prompt waits on the user), dismisses the prompt, and nothing is written after.

// The newest token wins: a save that reaches the store removes the fallback file, and one that
// falls back to the file leaves an older entry in a locked store behind, so a fallback file,
// while it exists, holds the newest token. A save given up on `stop` ends with kSignInCancelled.
Task<Result<>> save_refresh_token(const App& app, std::shared_ptr<const CredentialStore> store, std::string uuid,
                                  std::string token, std::stop_token stop = {});
Task<std::optional<std::string>> read_refresh_token(const App& app, std::shared_ptr<const CredentialStore> store,
                                                    std::string uuid);
// Deletes the entry and the fallback file of `uuid`. Fails, with the text for the user, only when
// the entry stays because the store would not delete it (a keyring left locked, or its prompt
// given up on `stop`); the file goes all the same.
Task<Result<>> delete_refresh_token(const App& app, std::shared_ptr<const CredentialStore> store, std::string uuid,
                                    std::stop_token stop = {});

}  // namespace korvanta
