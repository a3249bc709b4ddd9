#pragma once
// The Microsoft refresh token of an account: in the Secret Service (libsecret) under the service
// "Korvanta Launcher" and the account uuid, or in the fallback file ".token-<uuid>" of the data
// folder while the store refuses it.

#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

inline constexpr std::string_view kCredentialService = "Korvanta Launcher";

// One entry of the credential store. Opening creates nothing; every call is a blocking D-Bus
// round trip, so callers make them on the blocking pool.
class CredentialEntry {
 public:
  explicit CredentialEntry(std::string user) : user_(std::move(user)) {}

  // The secret is stored as the bytes given: no conversion, no terminator.
  Result<> set_secret(std::string_view bytes) const;
  Result<std::string> get_secret() const;
  Result<> delete_credential() const;

 private:
  std::string user_;
};

// Opening cannot fail here: the Secret Service is only reached by the calls above.
CredentialEntry credential_entry(std::string_view user);

// The fallback file of `user`. The uuid comes from an outside service or the account file, so it
// must be a plain id before it becomes a file name.
Result<Path> token_file_path(const App& app, std::string_view user);

Task<Result<>> save_refresh_token(const App& app, std::string uuid, std::string token);
Task<std::optional<std::string>> read_refresh_token(const App& app, std::string uuid);
// Deletes the entry and the fallback file of `uuid`, ignoring every error.
Task<void> delete_refresh_token(const App& app, std::string uuid);

}  // namespace korvanta
