// A stand-in server run for the host benchmarks: the 26.3 version file names the stand-in jar and
// asks for the Java the machine has, and the jar is already in the server folder, so the run job
// downloads nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/app.hpp"
#include "default_routes.hpp"
#include "fake_services.hpp"
#include "mojang_routes.hpp"
#include "servers/start_config.hpp"

namespace korvanta::bench {

inline void serve_standin_server_version(fakes::FakeServices& fakes) {
  fakes.reset();
  Json version = fakes::served_version_file(fakes, "26.3");
  version["downloads"]["server"] = {{"url", fakes.base_url("piston_data") + "/server.jar"}};
  version["javaVersion"]["majorVersion"] = 17;
  fakes.on("GET", "piston_meta", fakes::version_file_path(fakes, "26.3"), fakes::Reply::json(version));
}

inline void place_standin_server_jar(const App& app, std::string_view server_id) {
  const auto folder = *app.data_home() / kIdentifier / "servers" / std::string(server_id);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(KORVANTA_STANDIN_SERVER_JAR, folder / "server-paper-26.3.jar",
                             std::filesystem::copy_options::overwrite_existing);
}

// A Paper server of the stand-in; `jvm_args` tell the stand-in what to print.
inline StartConfig standin_server_config(std::string_view server_id, std::string jvm_args) {
  StartConfig config;
  config.id = std::string(server_id);
  config.server_type = "paper";
  config.port = 25565;
  config.memory_mb = 512;
  config.java_path = "java";
  config.eula_accepted = true;
  config.jvm_args = std::move(jvm_args);
  return config;
}

}  // namespace korvanta::bench
