#pragma once
// A credential store in memory that behaves as a keyring does when it is locked: every call is
// refused (its unlock prompt was dismissed), or a call waits on the unlock prompt until the test
// answers it or the caller's stop dismisses it.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth/token_store.hpp"

namespace korvanta::testing {

class FakeCredentialStore final : public CredentialStore {
 public:
  enum class Call { read, write, remove };

  Result<> set_secret(const std::string& user, std::string_view bytes, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    if (!through_prompt(Call::write, lock, stop)) return std::unexpected(std::string("Prompt dismissed"));
    if (locked_) return std::unexpected(std::string("Cannot create an item in a locked collection"));
    entries_[user] = std::string(bytes);
    return {};
  }
  Result<std::string> get_secret(const std::string& user, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    if (!through_prompt(Call::read, lock, stop)) return std::unexpected(std::string("Prompt dismissed"));
    if (locked_) return std::unexpected(std::string("Collection is locked"));
    const auto it = entries_.find(user);
    if (it == entries_.end()) return std::unexpected(std::string("no credential entry"));
    return it->second;
  }
  Result<> delete_secret(const std::string& user, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    if (!through_prompt(Call::remove, lock, stop)) return std::unexpected(std::string("Prompt dismissed"));
    if (locked_) return std::unexpected(std::string("Collection is locked"));
    entries_.erase(user);
    return {};
  }

  void set_locked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
  }
  // The next call of this kind shows an unlock prompt and waits on it.
  void prompt_next(Call call) {
    std::lock_guard lock(mutex_);
    prompt_next_ = call;
  }
  // Waits (bounded) until a call waits on the prompt.
  bool wait_for_prompt() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return prompting_; });
  }
  // Waits (bounded) until the prompt is gone, answered or dismissed.
  bool wait_for_no_prompt() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !prompting_; });
  }
  // The user unlocks the keyring.
  void answer_prompt() {
    {
      std::lock_guard lock(mutex_);
      prompting_ = false;
    }
    changed_.notify_all();
  }
  std::optional<std::string> entry(const std::string& user) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(user);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  // False when the caller's stop dismissed the prompt first.
  bool through_prompt(Call call, std::unique_lock<std::mutex>& lock, const std::stop_token& stop) const {
    if (prompt_next_ != call) return true;
    prompt_next_.reset();
    prompting_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, stop, std::chrono::seconds(60), [&] { return !prompting_; });
    prompting_ = false;
    changed_.notify_all();
    return !stop.stop_requested();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  mutable std::map<std::string, std::string> entries_;
  mutable bool locked_ = false;
  mutable std::optional<Call> prompt_next_;
  mutable bool prompting_ = false;
};

}  // namespace korvanta::testing
