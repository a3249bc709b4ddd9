// The Secret Service's one owner: a thread with its own GLib main context that runs libsecret's
// asynchronous calls one after another, in the order they were asked. Nothing else in the process
// calls libsecret, so a delete never overtakes a save, a cancel is handled on the thread that made
// the call, and a daemon that leaves the bus ends the call it owed an answer.

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <pthread.h>
#include <thread>
#include <utility>

#include "auth/token_store.hpp"

namespace korvanta {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

const SecretSchema kSchema = {
    "com.korvanta.launcher.RefreshToken",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
void free_error(GError* error) { g_error_free(error); }
void unref_table(GHashTable* table) { g_hash_table_unref(table); }
void unref_value(SecretValue* value) { secret_value_unref(value); }
void free_objects(GList* list) { g_list_free_full(list, g_object_unref); }

using ErrorPtr = std::unique_ptr<GError, GFree<GError, free_error>>;
using TablePtr = std::unique_ptr<GHashTable, GFree<GHashTable, unref_table>>;
using ValuePtr = std::unique_ptr<SecretValue, GFree<SecretValue, unref_value>>;
using ObjectList = std::unique_ptr<GList, GFree<GList, free_objects>>;

template <class T>
struct ObjectRef {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectRef<T>>;

const std::string& service_name() {
  static const std::string name(kCredentialService);
  return name;
}

class Owner;

// One call: what was asked, how it is cancelled, and who hears the answer.
struct Pending final : KeyringCall, std::enable_shared_from_this<Pending> {
  Pending(Owner& owner, KeyringRequest request, std::function<void(KeyringAnswer)> answer)
      : owner(owner), request(std::move(request)), answer_to(std::move(answer)), cancellable(g_cancellable_new()) {}
  ~Pending() override { g_object_unref(cancellable); }
  void cancel() override;

  Owner& owner;
  KeyringRequest request;
  std::function<void(KeyringAnswer)> answer_to;
  GCancellable* cancellable;
  // Owner's thread only from here.
  bool answered = false;
  bool writing = false;  // past the wait on the user: no longer cancellable
  Ref<SecretService> service;
  ObjectList items;
  GList* next_item = nullptr;
  std::string label;
  TablePtr attributes;
};

// Runs `work` on the owner's context.
template <class F>
void invoke_on(GMainContext* context, F work) {
  auto* held = new F(std::move(work));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<F*>(data); });
}

class Owner final : public CredentialStore {
 public:
  Owner() : context_(g_main_context_new()) {
    std::thread([this] { run(); }).detach();
  }

  std::shared_ptr<KeyringCall> ask(KeyringRequest request, std::function<void(KeyringAnswer)> answer) const override {
    // The owner is made only by secret_service(), never const: its queue is its own to change.
    auto& self = const_cast<Owner&>(*this);
    auto pending = std::make_shared<Pending>(self, std::move(request), std::move(answer));
    invoke_on(context_, [&self, pending] {
      if (self.at_exit_) return self.finish(*pending, {KeyringOutcome::cancelled, {}});
      self.queue_.push_back(pending);
      self.start_next();
    });
    return pending;
  }

  // At exit: every call still owed ends now, so a prompt it put up goes with the program. Waits
  // (at most `limit`) until the call under way has answered, which libsecret does once it has
  // dismissed its prompt.
  void end_all(std::chrono::milliseconds limit) {
    struct Ended {
      std::mutex mutex;
      std::condition_variable done;
      bool ended = false;
    };
    auto ended = std::make_shared<Ended>();
    invoke_on(context_, [this, ended] {
      for (auto& queued : std::exchange(queue_, {})) finish(*queued, {KeyringOutcome::cancelled, {}});
      at_exit_ = [ended] {
        std::lock_guard lock(ended->mutex);
        ended->ended = true;
        ended->done.notify_all();
      };
      if (!running_) return at_exit_();
      g_cancellable_cancel(running_->cancellable);
    });
    std::unique_lock lock(ended->mutex);
    ended->done.wait_for(lock, limit, [&] { return ended->ended; });
  }

  void cancel(const std::shared_ptr<Pending>& pending) {
    invoke_on(context_, [this, pending] {
      if (pending->answered || pending->writing) return;
      g_cancellable_cancel(pending->cancellable);
      // One still queued never began: it ends here.
      for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (*it == pending) {
          queue_.erase(it);
          finish(*pending, {KeyringOutcome::cancelled, {}});
          return;
        }
    });
  }

  // Answers the call once; the running one's end starts the next.
  void finish(Pending& pending, KeyringAnswer answer) {
    if (pending.answered) return;
    pending.answered = true;
    try {
      pending.answer_to(std::move(answer));
    } catch (...) {
      // The caller's side failed to take the answer: nothing more to tell it.
    }
    if (running_.get() == &pending) {
      running_.reset();
      if (at_exit_) return at_exit_();
      start_next();
    }
  }

 private:
  void run() {
    ::pthread_setname_np(::pthread_self(), "keyring");
    g_main_context_push_thread_default(context_);
    g_bus_watch_name(G_BUS_TYPE_SESSION, kSecretServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished,
                     this, nullptr);
    GMainLoop* loop = g_main_loop_new(context_, FALSE);
    g_main_loop_run(loop);
  }

  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto& self = *static_cast<Owner*>(data);
    self.present_ = true;
    self.seen_ = true;
  }

  // The daemon left: the call it owed an answer will never get one.
  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto& self = *static_cast<Owner*>(data);
    const bool was_present = std::exchange(self.present_, false);
    if (!was_present || !self.running_) return;
    auto running = self.running_;
    g_cancellable_cancel(running->cancellable);
    self.finish(*running, {KeyringOutcome::gone, {}});
  }

  void start_next() {
    if (running_ || queue_.empty()) return;
    running_ = queue_.front();
    queue_.pop_front();
    begin(running_);
  }

  // Each step below holds its call alive through the callback's data until libsecret answers.
  static gpointer hold(const std::shared_ptr<Pending>& pending) { return new std::shared_ptr<Pending>(pending); }
  static std::shared_ptr<Pending> release(gpointer data) {
    auto* held = static_cast<std::shared_ptr<Pending>*>(data);
    auto pending = std::move(*held);
    delete held;
    return pending;
  }

  // How a libsecret failure ends the call. libsecret may end a dismissed prompt without an error.
  // A Secret Service that was never on the bus in this run holds nothing of ours; once seen, any
  // failure (gone and not activatable, hung past the call's time-out) is a keyring out of reach,
  // which may still hold what it held.
  static KeyringOutcome failure_outcome(const Pending& pending, const GError* error) {
    const bool cancelled =
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || g_cancellable_is_cancelled(pending.cancellable);
    if (cancelled) return KeyringOutcome::cancelled;
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
    return pending.owner.seen_ || timed_out ? KeyringOutcome::unreachable : KeyringOutcome::no_service;
  }
  static void fail(Pending& pending, GError* raw) {
    ErrorPtr error(raw);
    pending.owner.finish(pending, {failure_outcome(pending, error.get()), {}});
  }

  void begin(const std::shared_ptr<Pending>& pending) {
    pending->attributes.reset(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(pending->attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(service_name().c_str()));
    g_hash_table_insert(pending->attributes.get(), const_cast<char*>("user"),
                        const_cast<char*>(pending->request.user.c_str()));
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, pending->cancellable, on_service, hold(pending));
  }

  static void on_service(GObject*, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    pending->service.reset(secret_service_get_finish(result, &error));
    if (!pending->service) return fail(*pending, error);
    switch (pending->request.op) {
      case KeyringOp::store:
        secret_collection_for_alias(pending->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                    pending->cancellable, on_collection, hold(pending));
        return;
      case KeyringOp::lookup:
      case KeyringOp::clear: {
        // Asks for the entry unlocked: a locked keyring shows its prompt, which a cancel dismisses.
        const auto unlock = pending->request.may_ask_user ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE;
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | unlock |
            (pending->request.op == KeyringOp::lookup ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
        secret_service_search(pending->service.get(), &kSchema, pending->attributes.get(), flags, pending->cancellable,
                              on_found, hold(pending));
        return;
      }
    }
  }

  // A store first has the default collection unlocked, where the user may be asked, then writes. A
  // write that a cancel cut short is looked up again, so a store either did not happen or is
  // reported as done.
  static void on_collection(GObject*, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    Ref<SecretCollection> collection(secret_collection_for_alias_finish(result, &error));
    if (error != nullptr) return fail(*pending, error);
    if (!collection || !secret_collection_get_locked(collection.get())) return write(pending);
    GList objects{collection.get(), nullptr, nullptr};
    secret_service_unlock(pending->service.get(), &objects, pending->cancellable, on_unlocked, hold(pending));
  }

  static void on_unlocked(GObject*, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    GList* unlocked = nullptr;
    const int count = secret_service_unlock_finish(pending->service.get(), result, &unlocked, &error);
    ObjectList held(unlocked);
    if (error != nullptr || g_cancellable_is_cancelled(pending->cancellable)) return fail(*pending, error);
    if (count <= 0) return pending->owner.finish(*pending, {KeyringOutcome::refused, {}});
    write(pending);
  }

  static void write(const std::shared_ptr<Pending>& pending) {
    if (g_cancellable_is_cancelled(pending->cancellable))
      return pending->owner.finish(*pending, {KeyringOutcome::cancelled, {}});
    pending->label = service_name() + " (" + pending->request.user + ")";
    const auto& bytes = pending->request.secret;
    ValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
    secret_service_store(pending->service.get(), &kSchema, pending->attributes.get(), SECRET_COLLECTION_DEFAULT,
                         pending->label.c_str(), value.get(), pending->cancellable, on_stored, hold(pending));
  }

  static void on_stored(GObject* source, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    if (secret_service_store_finish(SECRET_SERVICE(source), result, &error))
      return pending->owner.finish(*pending, {KeyringOutcome::done, {}});
    if (failure_outcome(*pending, error) != KeyringOutcome::cancelled) return fail(*pending, error);
    g_clear_error(&error);
    // The daemon may have written before the cancel reached it: what it holds now decides.
    pending->writing = true;
    secret_service_search(pending->service.get(), &kSchema, pending->attributes.get(), SECRET_SEARCH_LOAD_SECRETS,
                          nullptr, on_store_checked, hold(pending));
  }

  static void on_store_checked(GObject*, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    ObjectList items(secret_service_search_finish(pending->service.get(), result, &error));
    g_clear_error(&error);
    bool stored = false;
    for (GList* item = items.get(); item != nullptr && !stored; item = item->next)
      stored = secret_of(SECRET_ITEM(item->data)) == pending->request.secret;
    pending->owner.finish(*pending, {stored ? KeyringOutcome::done : KeyringOutcome::cancelled, {}});
  }

  // An unlocked entry's secret; none when it holds none.
  static std::optional<std::string> secret_of(SecretItem* item) {
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  static void on_found(GObject*, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    pending->items.reset(secret_service_search_finish(pending->service.get(), result, &error));
    if (error != nullptr) return fail(*pending, error);
    // An entry still locked means the user left the keyring locked.
    for (GList* item = pending->items.get(); item != nullptr; item = item->next)
      if (secret_item_get_locked(SECRET_ITEM(item->data)))
        return pending->owner.finish(*pending, {KeyringOutcome::refused, {}});
    if (pending->request.op == KeyringOp::lookup) return answer_lookup(*pending);
    pending->writing = true;
    pending->next_item = pending->items.get();
    delete_next(pending);
  }

  // Of several entries (a stale one left in another collection), the one written last.
  static void answer_lookup(Pending& pending) {
    SecretItem* newest = nullptr;
    for (GList* item = pending.items.get(); item != nullptr; item = item->next) {
      auto* candidate = SECRET_ITEM(item->data);
      if (newest == nullptr || secret_item_get_modified(candidate) > secret_item_get_modified(newest))
        newest = candidate;
    }
    auto secret = newest != nullptr ? secret_of(newest) : std::nullopt;
    if (!secret) return pending.owner.finish(pending, {KeyringOutcome::absent, {}});
    pending.owner.finish(pending, {KeyringOutcome::done, std::move(*secret)});
  }

  // Unlocked by the search, the entries go without a cancellable: a delete is then reported as it ended.
  static void delete_next(const std::shared_ptr<Pending>& pending) {
    if (pending->next_item == nullptr) return pending->owner.finish(*pending, {KeyringOutcome::done, {}});
    auto* item = SECRET_ITEM(pending->next_item->data);
    pending->next_item = pending->next_item->next;
    secret_item_delete(item, nullptr, on_deleted, hold(pending));
  }

  static void on_deleted(GObject* source, GAsyncResult* result, gpointer data) {
    auto pending = release(data);
    if (pending->answered) return;
    GError* error = nullptr;
    if (!secret_item_delete_finish(SECRET_ITEM(source), result, &error)) {
      // The entry is still there.
      ErrorPtr failed(error);
      return pending->owner.finish(*pending, {KeyringOutcome::refused, {}});
    }
    delete_next(pending);
  }

  GMainContext* context_;
  // Owner's thread only.
  std::deque<std::shared_ptr<Pending>> queue_;
  std::shared_ptr<Pending> running_;
  bool present_ = false;
  bool seen_ = false;  // the Secret Service was on the bus at some time in this run
  std::function<void()> at_exit_;  // set at exit: no call starts any more; called once none runs
};

void Pending::cancel() { owner.cancel(shared_from_this()); }

std::atomic<bool> owner_made = false;

const std::shared_ptr<Owner>& the_owner() {
  // Never destroyed: its thread runs for the life of the process.
  static const auto* const owner = [] {
    owner_made = true;
    return new std::shared_ptr<Owner>(std::make_shared<Owner>());
  }();
  return *owner;
}

}  // namespace

std::shared_ptr<const CredentialStore> secret_service() { return the_owner(); }

void end_keyring_calls(std::chrono::milliseconds limit) {
  if (owner_made) the_owner()->end_all(limit);
}

}  // namespace korvanta
