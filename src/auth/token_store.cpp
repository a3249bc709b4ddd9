#include "auth/token_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <system_error>

#include "common/text_files.hpp"
#include "common/utf8.hpp"

namespace korvanta {

namespace {

const SecretSchema kSchema = {
    "com.korvanta.launcher.RefreshToken",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

struct HashTableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueFree {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// The attribute table lives only as long as the strings it points into.
std::unique_ptr<GHashTable, HashTableFree> attributes_for(const std::string& service, const std::string& user) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  return std::unique_ptr<GHashTable, HashTableFree>(table);
}

std::string take_error_text(GError* raw, std::string_view fallback) {
  if (raw == nullptr) return std::string(fallback);
  std::unique_ptr<GError, ErrorFree> error(raw);
  return error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

const std::string& service_name() {
  static const std::string name(kCredentialService);
  return name;
}

struct CancellableFree {
  void operator()(GCancellable* cancellable) const { g_object_unref(cancellable); }
};

// A cancellable that a stop cancels: libsecret then dismisses an unlock prompt that would
// otherwise wait on the user indefinitely.
class CancelledOnStop {
 public:
  explicit CancelledOnStop(std::stop_token stop)
      : cancellable_(g_cancellable_new()), on_stop_(std::move(stop), Cancel{cancellable_.get()}) {}
  GCancellable* get() const { return cancellable_.get(); }

 private:
  struct Cancel {
    GCancellable* cancellable;
    void operator()() const { g_cancellable_cancel(cancellable); }
  };
  std::unique_ptr<GCancellable, CancellableFree> cancellable_;
  std::stop_callback<Cancel> on_stop_;
};

// libsecret's calls against the session's Secret Service.
class SecretService final : public CredentialStore {
 public:
  Result<> set_secret(const std::string& user, std::string_view bytes, std::stop_token stop) const override {
    auto attributes = attributes_for(service_name(), user);
    std::unique_ptr<SecretValue, SecretValueFree> value(
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
    const std::string label = service_name() + " (" + user + ")";
    const CancelledOnStop cancellable(std::move(stop));
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(&kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                               label.c_str(), value.get(), cancellable.get(), &error);
    if (!stored) return std::unexpected(take_error_text(error, "the credential store refused the secret"));
    return {};
  }

  Result<std::string> get_secret(const std::string& user, std::stop_token stop) const override {
    auto attributes = attributes_for(service_name(), user);
    const CancelledOnStop cancellable(std::move(stop));
    GError* error = nullptr;
    std::unique_ptr<SecretValue, SecretValueFree> value(
        secret_password_lookupv_binary_sync(&kSchema, attributes.get(), cancellable.get(), &error));
    if (!value) return std::unexpected(take_error_text(error, "no credential entry"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  Result<> delete_secret(const std::string& user, std::stop_token stop) const override {
    auto attributes = attributes_for(service_name(), user);
    const CancelledOnStop cancellable(std::move(stop));
    GError* error = nullptr;
    // False without an error: there was no entry, which is as good as deleted.
    if (!secret_password_clearv_sync(&kSchema, attributes.get(), cancellable.get(), &error) && error != nullptr)
      return std::unexpected(take_error_text(error, "the credential store kept the secret"));
    return {};
  }
};

// Runs a call into the store off the runtime and waits for it until `stop` or the calling task's
// abort, whichever comes first; either dismisses the store's unlock prompt. nullopt when given up.
template <class F>
auto wait_for_store(F call, std::stop_token stop = {}) {
  return run_blocking_within(std::chrono::steady_clock::duration::max(), std::move(call), {}, std::move(stop));
}

}  // namespace

std::shared_ptr<const CredentialStore> secret_service() {
  static const auto store = std::make_shared<const SecretService>();
  return store;
}

Result<Path> token_file_path(const App& app, std::string_view user) {
  auto data = app_data_dir(app);
  if (!data) return data;
  if (!is_valid_id(user)) return std::unexpected(std::string("Invalid player id."));
  return *data / (".token-" + std::string(user));
}

Task<Result<>> save_refresh_token(const App& app, std::shared_ptr<const CredentialStore> store, std::string uuid,
                                  std::string token, std::stop_token stop) {
  // Checked first: a refused player id or data folder leaves no entry behind in the store either.
  auto file = token_file_path(app, uuid);
  if (!file) co_return std::unexpected(file.error());
  auto save = [store, uuid, token, file = *file](std::stop_token given_up) -> Result<> {
    std::error_code ignored;
    if (store->set_secret(uuid, token, given_up)) {
      std::filesystem::remove(file, ignored);
      return {};
    }
    // A save given up while the store asked the user writes nothing in its place.
    if (given_up.stop_requested()) return std::unexpected(std::string(kSignInCancelled));
    // The data folder may not exist yet on a first sign-in, before the account file is written.
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto written = replace_file(file, token, FileAccess::owner_only);
    if (!written) return std::unexpected("Couldn't save sign-in: " + written.error());
    return {};
  };
  auto saved = co_await wait_for_store(std::move(save), std::move(stop));
  if (!saved) co_return std::unexpected(std::string(kSignInCancelled));
  co_return std::move(*saved);
}

Task<std::optional<std::string>> read_refresh_token(const App& app, std::shared_ptr<const CredentialStore> store,
                                                    std::string uuid) {
  auto file = token_file_path(app, uuid);
  auto read = [store, uuid, file](std::stop_token given_up) -> std::optional<std::string> {
    // A fallback file outlives a save only when the store refused that save, so it is newer
    // than whatever entry the store still holds.
    if (file) {
      auto text = read_text_file_now(*file);
      if (!text) return std::nullopt;
      if (*text) return std::move(**text);
    }
    auto secret = store->get_secret(uuid, given_up);
    if (!secret || !is_valid_utf8(*secret)) return std::nullopt;
    return std::move(*secret);
  };
  auto token = co_await wait_for_store(std::move(read));
  if (!token) co_return std::nullopt;
  co_return std::move(*token);
}

Task<Result<>> delete_refresh_token(const App& app, std::shared_ptr<const CredentialStore> store, std::string uuid,
                                    std::stop_token stop) {
  auto remove_entry = [store, uuid](std::stop_token given_up) { return store->delete_secret(uuid, given_up); };
  auto deleted = co_await wait_for_store(std::move(remove_entry), std::move(stop));
  // Removed here, not by the store's call: a call given up may still end after a new sign-in has
  // saved a fallback file of its own.
  if (auto file = token_file_path(app, uuid)) {
    auto remove_file = [file = std::move(*file)] {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    };
    co_await run_blocking(std::move(remove_file));
  }
  if (!deleted || !*deleted) co_return std::unexpected(std::string(kKeyringKeptSignIn));
  co_return Result<>{};
}

}  // namespace korvanta
