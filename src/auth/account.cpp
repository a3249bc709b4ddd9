/*
 * Converts an account to JSON and back, and keeps it as account.json in the app's data folder.
 * Reading accepts either an object with uuid, name, skinUrl and clientId or a four-element array
 * in that order, after a strict parse; any mismatch gives an empty optional, not an error. Loading
 * and saving do their file work through run_blocking, and saving creates the folder before
 * replacing the file with pretty-printed text.
 */
#include "auth/account.hpp"

#include <set>
#include <system_error>

#include "common/json_read.hpp"
#include "common/text_files.hpp"
#include "common/utf8.hpp"

namespace korvanta {

namespace {

std::optional<std::string> string_value(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The skin is a string or null; absent reads as null.
std::optional<std::optional<std::string>> skin_value(const Json* value) {
  // An empty outer optional means the value has the wrong type; an empty inner one means no skin,
  // so both null and absent give an account without a skin URL.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>(value->get<std::string>());
}

std::optional<Account> account_from_values(const Json* uuid, const Json* name, const Json* skin, const Json* client_id) {
  // Only the skin may be absent; the other three must be present, and each must be a string.
  if (uuid == nullptr || name == nullptr || client_id == nullptr) return std::nullopt;
  auto uuid_text = string_value(*uuid);
  auto name_text = string_value(*name);
  auto skin_url = skin_value(skin);
  auto client_text = string_value(*client_id);
  if (!uuid_text || !name_text || !skin_url || !client_text) return std::nullopt;
  return Account{std::move(*uuid_text), std::move(*name_text), std::move(*skin_url), std::move(*client_text)};
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Parses strictly: nothing but white space around the value, and no member of the outer object
// given twice (the parser alone would silently keep one of them).
std::optional<Json> parse_without_duplicates(std::string_view text) {
  // Invalid UTF-8 and a leading UTF-8 byte-order mark are refused before parsing begins.
  if (!is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::set<std::string> top_level_keys;
  const JsonKeyWatch once_each = [&](std::size_t depth, const std::string& key) {
    // Only keys at depth 1 are tracked, so nested objects may repeat keys; a repeated top-level
    // key makes insert report false, and that false is handed back to the parser.
    return depth != 1 || top_level_keys.insert(key).second;
  };
  auto value = parse_json_text(text, once_each);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

Json account_json(const Account& account) {
  Json json = Json::object();
  json["uuid"] = account.uuid;
  json["name"] = account.name;
  // A missing skin is written as an explicit null, which skin_value reads back as no skin.
  if (account.skin_url) json["skinUrl"] = *account.skin_url;
  else json["skinUrl"] = nullptr;
  json["clientId"] = account.client_id;
  return json;
}

std::string serialize_account(const Account& account) { return to_compact_json(account_json(account)); }

std::string account_file_text(const Account& account) { return to_pretty_json(account_json(account)); }

std::optional<Account> parse_account(std::string_view text) {
  auto value = parse_without_duplicates(text);
  if (!value) return std::nullopt;
  if (value->is_object())
    return account_from_values(member(*value, "uuid"), member(*value, "name"), member(*value, "skinUrl"),
                               member(*value, "clientId"));
  // Positional form: exactly four elements, in the order uuid, name, skin, clientId.
  if (value->is_array() && value->size() == 4)
    return account_from_values(&(*value)[0], &(*value)[1], &(*value)[2], &(*value)[3]);
  return std::nullopt;
}

Path account_file_path(const Path& data_dir) { return data_dir / "account.json"; }

std::optional<Account> read_account_file(const Path& file) {
  auto text = read_text_file_now(file);
  // A failed read and an empty inner value both give no account, so callers cannot tell either
  // apart from a malformed file.
  if (!text || !*text) return std::nullopt;
  return parse_account(**text);
}

Task<std::optional<Account>> load_account(const App& app) {
  auto data = app_data_dir(app);
  if (!data) co_return std::nullopt;
  auto read = [file = account_file_path(*data)] { return read_account_file(file); };
  auto account = co_await run_blocking(std::move(read));
  co_return account;
}

Task<Result<>> save_account(const App& app, Account account) {
  auto data = app_data_dir(app);
  if (!data) co_return std::unexpected(data.error());
  // The text is rendered before the blocking job starts, so the job captures only the folder and
  // the finished string.
  auto write = [dir = *data, text = account_file_text(account)]() -> Result<> {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return std::unexpected(error.message());
    return replace_file(account_file_path(dir), text);
  };
  auto written = co_await run_blocking(std::move(write));
  co_return written;
}

}  // namespace korvanta
