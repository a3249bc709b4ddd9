#pragma once
// Direct keyring calls for tests, waited on from the test's thread.

#include <memory>
#include <optional>
#include <string>

#include "auth/token_store.hpp"
#include "support/run_task.hpp"

namespace korvanta::testing {

inline bool keyring_store(const std::shared_ptr<const CredentialStore>& keyring, const std::string& user,
                          const std::string& secret) {
  return run_task(keyring_call(keyring, {KeyringOp::store, user, secret})).outcome == KeyringOutcome::done;
}

// The entry's secret; none when there is none or it cannot be read.
inline std::optional<std::string> keyring_entry(const std::shared_ptr<const CredentialStore>& keyring,
                                                const std::string& user) {
  auto found = run_task(keyring_call(keyring, {KeyringOp::lookup, user, {}}));
  if (found.outcome != KeyringOutcome::done) return std::nullopt;
  return found.secret;
}

inline void keyring_clear(const std::shared_ptr<const CredentialStore>& keyring, const std::string& user) {
  (void)run_task(keyring_call(keyring, {KeyringOp::clear, user, {}}));
}

}  // namespace korvanta::testing
