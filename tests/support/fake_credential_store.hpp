#pragma once
// A credential store in memory that behaves as a keyring does when it is locked: every call is
// refused (its unlock prompt was dismissed), or a call waits on the unlock prompt until the test
// answers it or the call's cancel dismisses it. Calls asked of it run one after another, in order,
// on a thread of its own, as the Secret Service's owner runs them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "auth/token_store.hpp"

namespace korvanta::testing {

class FakeCredentialStore final : public CredentialStore {
 public:
  enum class Call { read, write, remove };

  FakeCredentialStore() : worker_([this](std::stop_token end) { serve(std::move(end)); }) {}
  ~FakeCredentialStore() override {
    worker_.request_stop();
    queued_.notify_all();
  }

  std::shared_ptr<KeyringCall> ask(KeyringRequest request, std::function<void(KeyringAnswer)> answer) const override {
    auto call = std::make_shared<Queued>(std::move(request), std::move(answer));
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(call);
    }
    queued_.notify_all();
    return call;
  }

  // The calls themselves, as the owner runs them; tests also make them directly.

  Result<> set_secret(const std::string& user, std::string_view bytes, std::stop_token stop = {}) const {
    std::unique_lock lock(mutex_);
    if (!through_prompt(Call::write, lock, stop)) return std::unexpected(std::string("Prompt dismissed"));
    if (locked_) return std::unexpected(std::string("Cannot create an item in a locked collection"));
    entries_[user] = std::string(bytes);
    return {};
  }
  Result<std::string> get_secret(const std::string& user, std::stop_token stop = {}) const {
    std::unique_lock lock(mutex_);
    if (!through_prompt(Call::read, lock, stop)) return std::unexpected(std::string("Prompt dismissed"));
    if (locked_) return std::unexpected(std::string("Collection is locked"));
    const auto it = entries_.find(user);
    if (it == entries_.end()) return std::unexpected(std::string("no credential entry"));
    return it->second;
  }
  Result<> delete_secret(const std::string& user, std::stop_token stop = {}) const {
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

  struct Queued final : KeyringCall {
    Queued(KeyringRequest request, std::function<void(KeyringAnswer)> answer)
        : request(std::move(request)), answer(std::move(answer)) {}
    void cancel() override { stop.request_stop(); }
    KeyringRequest request;
    std::function<void(KeyringAnswer)> answer;
    std::stop_source stop;
  };

  KeyringAnswer run(Queued& call) const {
    const auto outcome = [&](const auto& result) {
      if (result) return KeyringOutcome::done;
      if (call.stop.stop_requested()) return KeyringOutcome::cancelled;
      if (result.error() == "no credential entry") return KeyringOutcome::absent;
      std::lock_guard lock(mutex_);
      return locked_ ? KeyringOutcome::refused : KeyringOutcome::unreachable;
    };
    if (call.stop.stop_requested()) return {KeyringOutcome::cancelled, {}};
    switch (call.request.op) {
      case KeyringOp::store:
        return {outcome(set_secret(call.request.user, call.request.secret, call.stop.get_token())), {}};
      case KeyringOp::lookup: {
        auto secret = get_secret(call.request.user, call.stop.get_token());
        return {outcome(secret), secret.value_or("")};
      }
      case KeyringOp::clear:
        return {outcome(delete_secret(call.request.user, call.stop.get_token())), {}};
    }
    return {KeyringOutcome::refused, {}};
  }

  void serve(std::stop_token end) {
    for (;;) {
      std::shared_ptr<Queued> call;
      {
        std::unique_lock lock(queue_mutex_);
        if (!queued_.wait(lock, end, [&] { return !queue_.empty(); })) return;
        call = queue_.front();
        queue_.pop_front();
      }
      call->answer(run(*call));
    }
  }

  mutable std::mutex queue_mutex_;
  mutable std::condition_variable_any queued_;
  mutable std::deque<std::shared_ptr<Queued>> queue_;

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  mutable std::map<std::string, std::string> entries_;
  mutable bool locked_ = false;
  mutable std::optional<Call> prompt_next_;
  mutable bool prompting_ = false;
  std::jthread worker_;  // last: it ends before the state it uses goes
};

}  // namespace korvanta::testing
