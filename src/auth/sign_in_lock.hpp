#pragma once
// The lock that orders sign-ins, launches' refreshes and sign-outs between copies of the program
// sharing one data folder: a `flock` on its hidden file ".sign-in.lock", so the system lets go of
// it when its holder's process ends, however it ends.

#include <stop_token>
#include <string_view>

#include "common/app.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

inline constexpr std::string_view kSignInLockFile = ".sign-in.lock";
inline constexpr std::string_view kSignInLockStopped = "Stopped while another copy of Korvanta was signing in or out.";
inline constexpr std::string_view kAnotherCopyBusy =
    "Another copy of Korvanta is busy with your sign-in. Try again in a moment.";

// Held until destroyed. Empty when the data folder's file system keeps no locks; then only this
// copy's own order holds.
class SignInLock {
 public:
  SignInLock() = default;
  explicit SignInLock(int fd) : fd_(fd) {}
  SignInLock(SignInLock&& other) noexcept;
  SignInLock& operator=(SignInLock&& other) noexcept;
  ~SignInLock();

 private:
  int fd_ = -1;
};

// Waits for the lock without blocking a thread: it tries again on a short timer until it has it,
// `stop` is asked (kSignInLockStopped), a few seconds have passed (kAnotherCopyBusy: no copy
// waits on another in silence) or the calling task is aborted. Holders take it only to read or
// to save, never across a request to an outside service. Fails with a text when the
// lock file cannot be opened as a plain file of its own (a folder or a link there is never used).
Task<Result<SignInLock>> lock_sign_in(const App& app, std::stop_token stop = {});

}  // namespace korvanta
