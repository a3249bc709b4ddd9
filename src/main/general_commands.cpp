/*
 * Registers the commands that need no game or server state beyond sign-in: opening links and
 * folders, reporting instance and server folder paths, the LAN address and cancelling a sign-in.
 * Each handler reads its text arguments through Args, returns the first failure unchanged, and
 * answers JSON null for actions or a string for paths.
 */
#include "main/general_commands.hpp"

#include <system_error>

#include "auth/account_events.hpp"

namespace korvanta {

namespace {

// Only ASCII letters, digits and '-' are allowed, so an id has no '/' or '.' and names exactly one
// folder directly below instances or servers.
bool is_open_folder_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

CommandResult text_result(const Result<std::string>& text) {
  if (!text) return std::unexpected(text.error());
  return Json(*text);
}

}  // namespace

// Example: kind "instance", id "abc-1" opens <data dir>/instances/abc-1, creating it and its
// parents first; an existing folder is no error.
Result<> open_folder(App& app, std::string_view kind, std::string_view id) {
  // No length limit here, unlike the instance and server ids.
  if (!is_open_folder_id(id)) return std::unexpected(std::string("Invalid id."));
  std::string_view folder_name;
  if (kind == "server") folder_name = "servers";
  else if (kind == "instance") folder_name = "instances";
  else return std::unexpected(std::string("Unknown folder."));

  auto data = app_data_dir(app);
  if (!data) return std::unexpected(data.error());
  const Path folder = *data / folder_name / id;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  return app.open(folder.native());  // its own bytes: the opener takes any file name
}

// Only reports the path after validate_instance_id; unlike open_folder it never creates the
// folder.
Result<std::string> game_folder(const App& app, std::string_view id) {
  if (auto valid = validate_instance_id(id); !valid) return std::unexpected(valid.error());
  auto data = app_data_dir(app);
  if (!data) return std::unexpected(data.error());
  return path_text(*data / "instances" / id);
}

Result<std::string> server_folder(const App& app, std::string_view id) {
  auto dir = server_dir(app, id);
  if (!dir) return std::unexpected(dir.error());
  return path_text(*dir);
}

Json network_info() {
  Json info = Json::object();
  // lanIp is null rather than absent when no address is found, so the answer always has the key.
  if (auto ip = local_lan_ip()) info["lanIp"] = *ip;
  else info["lanIp"] = nullptr;
  return info;
}

void account_login_cancel(Auth& auth) { auth.sign_ins.end_current(); }

void add_general_commands(CommandTable& table, Auth& auth) {
  table["open_url"] = {SyncBody([](App& app, const Args& args) -> CommandResult {
    auto url = args.text("url");
    if (!url) return std::unexpected(url.error());
    return null_result(open_url(app, *url));
  })};
  table["open_folder"] = {SyncBody([](App& app, const Args& args) -> CommandResult {
    auto kind = args.text("kind");
    if (!kind) return std::unexpected(kind.error());
    auto id = args.text("id");
    if (!id) return std::unexpected(id.error());
    return null_result(open_folder(app, *kind, *id));
  })};
  table["game_folder"] = {SyncBody([](App& app, const Args& args) -> CommandResult {
    auto id = args.text("id");
    if (!id) return std::unexpected(id.error());
    return text_result(game_folder(app, *id));
  })};
  table["server_folder"] = {SyncBody([](App& app, const Args& args) -> CommandResult {
    auto id = args.text("id");
    if (!id) return std::unexpected(id.error());
    return text_result(server_folder(app, *id));
  })};
  table["network_info"] = {SyncBody([](App&, const Args&) -> CommandResult { return network_info(); })};
  // After ending the current sign-in, publish_no_sign_in tells the page that none is running; the
  // answer itself is null.
  table["account_login_cancel"] = {SyncBody([&auth](App& app, const Args&) -> CommandResult {
    account_login_cancel(auth);
    publish_no_sign_in(app);
    return Json(nullptr);
  })};
}

}  // namespace korvanta
