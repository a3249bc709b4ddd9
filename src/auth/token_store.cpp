#include "auth/token_store.hpp"

#include <libsecret/secret.h>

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

}  // namespace

Result<> CredentialEntry::set_secret(std::string_view bytes) const {
  auto attributes = attributes_for(service_name(), user_);
  std::unique_ptr<SecretValue, SecretValueFree> value(
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
  const std::string label = service_name() + " (" + user_ + ")";
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_binary_sync(&kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                             label.c_str(), value.get(), nullptr, &error);
  if (!stored) return std::unexpected(take_error_text(error, "the credential store refused the secret"));
  return {};
}

Result<std::string> CredentialEntry::get_secret() const {
  auto attributes = attributes_for(service_name(), user_);
  GError* error = nullptr;
  std::unique_ptr<SecretValue, SecretValueFree> value(
      secret_password_lookupv_binary_sync(&kSchema, attributes.get(), nullptr, &error));
  if (!value) return std::unexpected(take_error_text(error, "no credential entry"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

Result<> CredentialEntry::delete_credential() const {
  auto attributes = attributes_for(service_name(), user_);
  GError* error = nullptr;
  const gboolean removed = secret_password_clearv_sync(&kSchema, attributes.get(), nullptr, &error);
  if (!removed) return std::unexpected(take_error_text(error, "no credential entry"));
  return {};
}

CredentialEntry credential_entry(std::string_view user) { return CredentialEntry(std::string(user)); }

Result<Path> token_file_path(const App& app, std::string_view user) {
  auto data = app_data_dir(app);
  if (!data) return data;
  if (!is_valid_id(user)) return std::unexpected(std::string("Invalid player id."));
  return *data / (".token-" + std::string(user));
}

Task<Result<>> save_refresh_token(const App& app, std::string uuid, std::string token) {
  // Checked first: a refused player id or data folder leaves no entry behind in the store either.
  auto file = token_file_path(app, uuid);
  if (!file) co_return std::unexpected(file.error());
  auto save = [uuid, token, file = *file]() -> Result<> {
    std::error_code ignored;
    if (credential_entry(uuid).set_secret(token)) {
      std::filesystem::remove(file, ignored);
      return {};
    }
    // The data folder may not exist yet on a first sign-in, before the account file is written.
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto written = replace_file(file, token, FileAccess::owner_only);
    if (!written) return std::unexpected("Couldn't save sign-in: " + written.error());
    return {};
  };
  auto saved = co_await run_blocking(std::move(save));
  co_return saved;
}

Task<std::optional<std::string>> read_refresh_token(const App& app, std::string uuid) {
  auto file = token_file_path(app, uuid);
  auto read = [uuid, file]() -> std::optional<std::string> {
    if (auto secret = credential_entry(uuid).get_secret()) {
      if (!is_valid_utf8(*secret)) return std::nullopt;
      return *secret;
    }
    if (!file) return std::nullopt;
    auto text = read_text_file_now(*file);
    if (!text || !*text) return std::nullopt;
    return std::move(**text);
  };
  auto token = co_await run_blocking(std::move(read));
  co_return token;
}

Task<void> delete_refresh_token(const App& app, std::string uuid) {
  auto file = token_file_path(app, uuid);
  auto remove = [uuid, file] {
    (void)credential_entry(uuid).delete_credential();
    std::error_code ignored;
    if (file) std::filesystem::remove(*file, ignored);
  };
  co_await run_blocking(std::move(remove));
}

}  // namespace korvanta
