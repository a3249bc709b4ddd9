#pragma once
// The signed-in player and the account file `account.json` in the data folder.

#include <optional>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

struct Account {
  std::string uuid;
  std::string name;
  std::optional<std::string> skin_url;
  std::string client_id;

  bool operator==(const Account&) const = default;
};

Json account_json(const Account& account);
// The compact form the page receives: no white space at all.
std::string serialize_account(const Account& account);
// The form of the account file: two-space indent, no line end after the closing brace.
std::string account_file_text(const Account& account);
// Strict reading of the file's text: an object (duplicate members refused, unknown ones ignored)
// or an array of the four values; anything else is no account.
std::optional<Account> parse_account(std::string_view text);

Path account_file_path(const Path& data_dir);

// Never fails: every problem with the data folder or the file reads as no account.
Task<std::optional<Account>> load_account(const App& app);
// The account `file` holds now, read on the calling thread; none when it is missing or unreadable.
std::optional<Account> read_account_file(const Path& file);
Task<Result<>> save_account(const App& app, Account account);

}  // namespace korvanta
