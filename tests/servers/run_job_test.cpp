/*
 * Tests how the Java command line is built from a `StartConfig` and a launch target, and how
 * server output and version-file JSON are read. `config_of` fills a config with fixed id and port,
 * so each case varies only the type, the memory, the Aikar switch and the extra JVM words. The
 * target is always passed relative to `kServerDir`.
 */
#include "servers/run_job.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

using Args = std::vector<std::string>;

StartConfig config_of(std::string type, std::uint32_t memory, bool aikar, std::string jvm_args = "") {
  StartConfig config;
  config.id = "srv";
  config.server_type = std::move(type);
  config.port = 25577;
  config.memory_mb = memory;
  config.aikar_flags = aikar;
  config.jvm_args = std::move(jvm_args);
  return config;
}

// Java starts in the server folder and is given the target from there, so no ':' or odd byte in
// the folders above reaches it.
const Path kServerDir = "/d:x/servers/srv";
// The jar sits directly in `kServerDir`, so its argument is just the file name.
const ServerLaunchTarget kJar{ServerLaunchTarget::Kind::Jar, kServerDir / "server-paper-26.3.jar"};

TEST(ServerCommandLine, HeapFlagsWordsTargetAndTail) {
  // Without Aikar flags, `-Xms` is the smaller of 1024 and the memory: 4096 gives 1024 and 512
  // gives 512. With them, `-Xms` equals the memory, as the next case shows with 4096.
  EXPECT_EQ(server_java_args(config_of("paper", 4096, false), kJar, kServerDir),
            (Args{"-Xms1024M", "-Xmx4096M", "-jar", "server-paper-26.3.jar", "nogui"}));
  EXPECT_EQ(server_java_args(config_of("paper", 512, false), kJar, kServerDir)[0], "-Xms512M");
  EXPECT_EQ(server_java_args(config_of("paper", 512, true), kJar, kServerDir)[0], "-Xms512M");

  // The whole flag set, in its order, between the heap and the user's words.
  EXPECT_EQ(server_java_args(config_of("paper", 4096, true, "-Dx=1"), kJar, kServerDir),
            (Args{"-Xms4096M", "-Xmx4096M", "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=200",
                  "-XX:+UnlockExperimentalVMOptions", "-XX:+DisableExplicitGC", "-XX:+AlwaysPreTouch",
                  "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40", "-XX:G1HeapRegionSize=8M",
                  "-XX:G1ReservePercent=20", "-XX:G1HeapWastePercent=5", "-XX:G1MixedGCCountTarget=4",
                  "-XX:InitiatingHeapOccupancyPercent=15", "-XX:G1MixedGCLiveThresholdPercent=90",
                  "-XX:SurvivorRatio=32", "-XX:+PerfDisableSharedMem", "-XX:MaxTenuringThreshold=1",
                  "-Dusing.aikars.flags=https://mcflags.emc.gs", "-Daikars.new.flags=true", "-Dx=1", "-jar",
                  "server-paper-26.3.jar", "nogui"}));

  // The extra JVM words are split on any run of spaces, tabs, newlines and the multi-byte
  // separator between "-Db=2" and "-Dc". Empty pieces are dropped.
  EXPECT_EQ(server_java_args(config_of("vanilla", 2048, false, " \t-Da=1   -Db=2\t\xe2\x80\x83-Dc \n"), kJar,
                             kServerDir),
            (Args{"-Xms1024M", "-Xmx2048M", "-Da=1", "-Db=2", "-Dc", "-jar", "server-paper-26.3.jar", "nogui"}));

  // The "korvanta" type ends with "--port" and the configured port instead of "nogui", and
  // "bungeecord" gets no tail at all.
  EXPECT_EQ(server_java_args(config_of("korvanta", 1024, false), kJar, kServerDir),
            (Args{"-Xms1024M", "-Xmx1024M", "-jar", "server-paper-26.3.jar", "--port", "25577"}));
  EXPECT_EQ(server_java_args(config_of("bungeecord", 1024, false), kJar, kServerDir),
            (Args{"-Xms1024M", "-Xmx1024M", "-jar", "server-paper-26.3.jar"}));
  const ServerLaunchTarget args_file{ServerLaunchTarget::Kind::ArgsFile, kServerDir / "libraries/f/unix_args.txt"};
  // An argument-file target becomes "@" plus its path relative to the server folder, and it takes
  // the place of "-jar".
  EXPECT_EQ(server_java_args(config_of("forge", 1024, false), args_file, kServerDir),
            (Args{"-Xms1024M", "-Xmx1024M", "@libraries/f/unix_args.txt", "nogui"}));
}

TEST(ServerCommandLine, ReadyLines) {
  struct Case {
    const char* line;
    bool ready;
  };
  // A "Done (...)!" line counts only with the "!" and the help text. "Listening on" needs the "/"
  // before the address.
  const Case cases[] = {
      {"[12:00:00 INFO]: Done (3.2s)! For help, type \"help\"", true},
      {"Done (3.2s) For help", false},
      {"Done (", false},
      {"[INFO] Listening on /0.0.0.0:25577", true},
      {"Listening on 0.0.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ready_line(c.line), c.ready) << c.line;
}

TEST(ServerVersionFile, DownloadAndJavaMajor) {
  const auto full = Json::parse(R"({"downloads": {"server": {"url": "https://s/server.jar", "sha1": "ab", "size": 1}},
                                    "javaVersion": {"component": "java-runtime-delta", "majorVersion": 25}})");
  EXPECT_EQ(server_download_of(full)->url, "https://s/server.jar");
  EXPECT_EQ(server_download_of(full)->sha1, "ab");
  EXPECT_EQ(java_major_of(full), 25u);

  const auto bare = Json::parse(R"({"downloads": {"server": {"url": "https://s/server.jar", "sha1": 5}}})");
  // A non-string sha1 becomes an empty string. A missing or negative `majorVersion` falls back to
  // 21.
  EXPECT_EQ(server_download_of(bare)->sha1, "");
  EXPECT_EQ(java_major_of(bare), 21u);
  EXPECT_EQ(java_major_of(Json::parse(R"({"javaVersion": {"majorVersion": -1}})")), 21u);

  for (const char* none : {R"({"downloads": {"client": {}}})", R"({"downloads": {"server": {"url": 1}}})", "[]"})
    EXPECT_EQ(server_download_of(Json::parse(none)).error(), "No server download for this version.");
}

}  // namespace
}  // namespace korvanta
