#include "common/java.hpp"

#include "common/process.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/own_names.hpp"
#include "fake_services.hpp"
#include "java_runtime.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using fakes::Reply;
using testing::run_task;

TEST(JavaVersion, ReadsTheMajorFromTheFirstQuotedText) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"openjdk version \"21.0.2\" 2024-01-16\nOpenJDK Runtime Environment (build 21.0.2+13-58)\n", 21},
      {"java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment (build 1.8.0_392-b08)\n", 8},
      {"openjdk version \"17\" 2021-09-14\n", 17},
      {"openjdk version \"24-ea\" 2025-03-18\n", 24},
      {"openjdk version \"25.0.1+8-LTS\" 2025-10-21\n", 25},
      {"Picked up JAVA_TOOL_OPTIONS: -Dx=\"1\"\nopenjdk version \"21\"\n", std::nullopt},
      {"openjdk version \"1\"\n", std::nullopt},
      {"openjdk version \"1.x\"\n", std::nullopt},
      {"openjdk version \"99999999999\"\n", std::nullopt},
      {"openjdk version \"\"\n", std::nullopt},
      {"openjdk version \"21\n", std::nullopt},
      {"no quotes at all\n", std::nullopt},
  };
  for (const auto& [output, major] : cases) EXPECT_EQ(parse_java_major_version(output), major) << output;
}

void write_file(const Path& path, const std::string& text, std::filesystem::perms mode = std::filesystem::perms::owner_all) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::permissions(path, mode);
}

// A stand-in `java` that prints `stderr_text` to stderr (and `stdout_text` to stdout).
Path stand_in_java(const Path& folder, const std::string& stderr_text, const std::string& stdout_text = "") {
  const Path java = folder / "java";
  write_file(java, "#!/bin/sh\nprintf '%s' '" + stdout_text + "'\nprintf '%s' '" + stderr_text + "' >&2\n");
  return java;
}

std::string system_java() { return std::filesystem::canonical("/usr/bin/java").string(); }

void write_tar_gz(const Path& file, const std::vector<fakes::ArchiveEntry>& entries) {
  std::ofstream(file, std::ios::binary) << fakes::tar_gz(entries);
}

class Java : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.reset();
    tools = app.data_dir().parent_path() / "tools";
    std::filesystem::create_directories(tools);
    saved_path = std::getenv("PATH");
  }
  void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
  // Only the stand-in `java` (if any) and the shell's tools are on PATH.
  void path_with_stand_in(const std::string& version_line) {
    if (!version_line.empty()) stand_in_java(tools, version_line);
    ::setenv("PATH", (tools.string() + ":/usr/bin:/bin").c_str(), 1);
    if (version_line.empty()) ::setenv("PATH", tools.string().c_str(), 1);
  }
  Path runtime_folder(std::uint32_t major) const { return app.data_dir() / "java" / std::to_string(major); }
  std::string adoptium_path(std::uint32_t major) const { return fakes::adoptium_binary_path(major); }
  // The fake Adoptium answers with a redirect to a tar.gz whose bin/java hands over to the system Java.
  void serve_runtime(std::uint32_t major) { fakes::serve_java_runtime(fakes, major, system_java()); }

  fakes::FakeServices& fakes = fakes::shared_fakes();
  testing::RecordingApp app;
  Path tools;
  std::string saved_path;
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  LogSink log = [this](std::string line) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(std::move(line));
  };
};

TEST_F(Java, ProbesRunTheExecutableAndReadOnlyStderr) {
  EXPECT_EQ(run_task(java_major_version(stand_in_java(tools / "a", "openjdk version \"21.0.2\" 2024-01-16\n"))), 21u);
  EXPECT_EQ(run_task(java_major_version(stand_in_java(tools / "b", "", "openjdk version \"21.0.2\"\n"))), std::nullopt);
  EXPECT_EQ(run_task(java_major_version(stand_in_java(tools / "c", ""))), std::nullopt);
  EXPECT_EQ(run_task(java_major_version((tools / "missing").string())), std::nullopt);
  EXPECT_EQ(run_task(java_major_version(system_java())), 17u);
}

// A probe is remembered for a runtime's own Java launcher while that file is unchanged. What a
// version manager puts on PATH is asked every time, since the Java it starts can change while it
// does not: a script, or a link to the manager's one program that serves every command.
TEST_F(Java, ARuntimesJavaIsProbedOncePerRunAndAVersionManagersShimEveryTime) {
  const auto copy_program = [&](const Path& file, const std::string& version) {
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(KORVANTA_COUNTING_JAVA, file, std::filesystem::copy_options::overwrite_existing);
    write_file(file.string() + ".version", version);
  };
  // A runtime's layout: {home}/bin/java beside {home}/release.
  const auto runtime_java = [&](const Path& home, const std::string& version) {
    copy_program(home / "bin" / "java", version);
    write_file(home / "release", "JAVA_VERSION=\"" + version + "\"\n");
    return home / "bin";
  };
  const auto probes = [&](const Path& file) { return std::ranges::count(testing::read_file(file.string() + ".runs"), '\n'); };
  const Path first = runtime_java(tools / "jdk-22", "22"), second = runtime_java(tools / "jdk-17", "17");
  const Path script = tools / "script" / "java";
  write_file(script, "#!/bin/sh\nread -r target < '" + (tools / "target").string() + "'\nexec \"$target\" \"$@\"\n");
  write_file(tools / "target", (first / "java").string());
  const Path manager = tools / "manager" / "bin" / "manager";
  copy_program(manager, "22");
  std::filesystem::create_directories(tools / "shims");
  std::filesystem::create_symlink(manager, tools / "shims" / "java");
  ::setenv("PATH", (first.string() + ":" + second.string()).c_str(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // old enough to be remembered

  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).value(), "java");
  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).value(), "java");
  EXPECT_EQ(probes(first / "java"), 1);
  ::setenv("PATH", (second.string() + ":" + first.string()).c_str(), 1);
  EXPECT_EQ(run_task(remembered_java_major_version("java")), 17u);
  runtime_java(tools / "jdk-22", "23");
  EXPECT_EQ(run_task(remembered_java_major_version((first / "java").string())), 23u);
  EXPECT_EQ(probes(first / "java"), 2);
  EXPECT_EQ(probes(second / "java"), 1);

  EXPECT_EQ(run_task(remembered_java_major_version(script.string())), 23u);
  write_file(tools / "target", (second / "java").string());
  EXPECT_EQ(run_task(remembered_java_major_version(script.string())), 17u);

  // The user switches the manager from 22 to 17: its program file stays as it was.
  const std::string shim = (tools / "shims" / "java").string();
  EXPECT_EQ(run_task(ensure_java(app, 21, shim, log)).value(), shim);
  write_file(manager.string() + ".version", "17");
  EXPECT_EQ(run_task(ensure_java(app, 21, shim, log)).error(), "The Java in Settings is version 17, but this needs Java 21+.");
  EXPECT_EQ(probes(manager), 2);
  EXPECT_TRUE(lines.empty());
}

// A program that prints without end is no Java: the probe stops it once it printed more than any
// Java would, on either pipe, also when it ignores the closed pipe and would print on for ever.
TEST_F(Java, AProbeOfAProgramThatPrintsForeverEndsAndFails) {
  const std::string scripts[] = {"exec yes", "exec yes >&2", "trap '' PIPE\nwhile :; do echo 0123456789; done",
                                 "printf 'openjdk version \"21\"\\n' >&2\nexec yes"};
  int run = 0;
  for (const std::string& script : scripts) {
    const Path java = tools / ("endless-" + std::to_string(run++));
    write_file(java, "#!/bin/sh\n" + script + "\n");
    EXPECT_EQ(run_task(ensure_java(app, 17, java.string(), log)).error(), "The Java path in Settings doesn't work.")
        << script;
  }
}

TEST_F(Java, ASettingsPathIsUsedOrRefusedNeverFallenBackFrom) {
  write_file(runtime_folder(21) / "jdk" / "bin" / "java", "");
  const std::string java17 = stand_in_java(tools / "17", "openjdk version \"17.0.9\"\n").string();
  EXPECT_EQ(run_task(ensure_java(app, 21, java17, log)).error(), "The Java in Settings is version 17, but this needs Java 21+.");
  EXPECT_EQ(run_task(ensure_java(app, 17, java17, log)).value(), java17);
  EXPECT_EQ(run_task(ensure_java(app, 8, (tools / "nothing").string(), log)).error(), "The Java path in Settings doesn't work.");
  EXPECT_TRUE(lines.empty());
}

// Settings is checked in the launcher's working folder and Java started in the game's or server's:
// a relative path is made absolute once, so it names the same file for both.
TEST_F(Java, ARelativeSettingsPathNamesTheSameJavaWhereverItStarts) {
  stand_in_java(tools / "jdk" / "bin", "openjdk version \"21.0.2\"\n");
  const Path was = std::filesystem::current_path();
  std::filesystem::current_path(tools);
  auto java = run_task(ensure_java(app, 21, "jdk/bin/java", log));
  auto bare = run_task(ensure_java(app, 21, "java-on-path-only", log));
  std::filesystem::current_path(was);
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(Path(*java), tools / "jdk" / "bin" / "java");
  EXPECT_EQ(bare.error(), "The Java path in Settings doesn't work.");  // a bare name is looked up on PATH

  const Path instance = app.data_dir() / "instances" / "default";
  std::filesystem::create_directories(instance);
  auto started = start_process({*java, {"-version"}, instance});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(run_task((*started)->wait()), 0u);
}

TEST_F(Java, AnEarlierRuntimeIsUsedWithoutStartingIt) {
  const Path java = runtime_folder(21) / "jdk-21" / "bin" / "java";
  write_file(java, "not even a program", std::filesystem::perms::owner_read);
  path_with_stand_in("");
  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).value(), java.string());
  EXPECT_TRUE(fakes.requests("adoptium").empty());
}

TEST_F(Java, ANewEnoughSystemJavaIsUsedByName) {
  path_with_stand_in("openjdk version \"22\" 2024-03-19\n");
  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).value(), "java");
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(fakes.requests("adoptium").empty());
}

TEST_F(Java, DownloadsAndUnpacksTemurinWhenNothingQualifies) {
  path_with_stand_in("openjdk version \"17.0.9\"\n");
  serve_runtime(21);
  auto java = run_task(ensure_java(app, 21, "", log));
  ASSERT_TRUE(java) << java.error();
  const Path unpacked = runtime_folder(21) / fakes::java_runtime_folder(21);
  EXPECT_EQ(*java, (unpacked / "bin" / "java").string());
  EXPECT_EQ(lines, (std::vector<std::string>{"[Korvanta] Java 21 not found. Downloading Eclipse Temurin 21...",
                                             "[Korvanta] Extracting Java..."}));
  EXPECT_FALSE(std::filesystem::exists(runtime_folder(21) / "temurin.tar.gz"));
  EXPECT_EQ(std::filesystem::read_symlink(unpacked / "lib" / "java-link"), "../bin/java");
  EXPECT_EQ(run_task(java_major_version(*java)), 17u);  // the stand-in hands over to the system Java
  ASSERT_EQ(fakes.requests("adoptium").size(), 2u);
  EXPECT_EQ(fakes.requests("adoptium")[0].path, adoptium_path(21));
}

// A data home reached through a link, as a /home linked to /var/home or a data folder moved to
// another disk is.
class LinkedHomeApp : public testing::RecordingApp {
 public:
  LinkedHomeApp() : link_(data_dir().parent_path().string() + "-link") {
    std::filesystem::create_directory_symlink(data_dir().parent_path(), link_);
  }
  ~LinkedHomeApp() override {
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
  }
  std::expected<Path, std::string> data_home() const override { return link_; }

 private:
  Path link_;
};

// Links above the data folder are the user's: only links that come from the archive are refused,
// for either archive format.
TEST_F(Java, ARuntimeIsUnpackedBelowALinkedDataFolderFromTarGzOrZip) {
  path_with_stand_in("");
  for (const auto format : {fakes::ArchiveFormat::tar_gz, fakes::ArchiveFormat::zip}) {
    const auto named = format == fakes::ArchiveFormat::zip ? "zip" : "tar.gz";
    fakes.reset();
    fakes::serve_java_runtime(fakes, 21, system_java(), format);
    LinkedHomeApp linked;
    auto java = run_task(ensure_java(linked, 21, "", log));
    ASSERT_TRUE(java) << named << ": " << java.error();
    const Path folder = *linked.data_home() / kIdentifier / "java" / "21";
    const Path unpacked = folder / fakes::java_runtime_folder(21);
    EXPECT_EQ(*java, (unpacked / "bin" / "java").string()) << named;
    EXPECT_EQ(std::filesystem::read_symlink(unpacked / "lib" / "java-link"), "../bin/java") << named;
    EXPECT_EQ(run_task(java_major_version(*java)), 17u) << named;
    EXPECT_FALSE(std::filesystem::exists(folder / "temurin.tar.gz")) << named;

    std::ofstream(folder / "bad", std::ios::binary) << fakes::archive_bytes({{"jre/abs-link", "", 0, "/tmp"}}, format);
    EXPECT_EQ(run_task(extract_java_archive(folder / "bad", folder)).error(),
              "Couldn't extract Java: Symlink leaves the folder: jre/abs-link")
        << named;
  }
}

// A window closed during "Extracting Java..." leaves the archive and the staging folder of that
// copy (never a runtime in place: one is only put there whole): the runtime is unpacked again
// from the kept archive, and what the ended copy left is removed.
TEST_F(Java, ARuntimeCutOffMidUnpackIsUnpackedAgainFromItsArchive) {
  path_with_stand_in("");
  const Path folder = runtime_folder(21);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const Path staging = folder.parent_path() / (".21." + std::to_string(ended) + "-0123456789abcdef.unpacking");
  write_file(staging / "jre" / "bin" / "java", "#!/bin/sh\n");
  std::filesystem::create_directories(folder);
  write_tar_gz(folder / "temurin.tar.gz", {{"jre/bin/java", "#!/bin/sh\n", 0755}, {"jre/lib/modules", "whole"}});

  auto java = run_task(ensure_java(app, 21, "", log));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, (folder / "jre" / "bin" / "java").string());
  EXPECT_EQ(testing::read_file(folder / "jre" / "lib" / "modules"), "whole");
  EXPECT_FALSE(std::filesystem::exists(folder / "temurin.tar.gz"));
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_EQ(lines, std::vector<std::string>{"[Korvanta] Extracting Java..."});
  EXPECT_TRUE(fakes.requests("adoptium").empty());
  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).value(), *java);  // whole now: used as it is

  // An archive left beside a whole runtime (its copy ended before letting it go) just goes.
  write_tar_gz(folder / "temurin.tar.gz", {{"jre/bin/java", "#!/bin/sh\n", 0755}});
  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).value(), *java);
  EXPECT_FALSE(std::filesystem::exists(folder / "temurin.tar.gz"));
  EXPECT_EQ(testing::read_file(folder / "jre" / "lib" / "modules"), "whole");
}

// Unpacking the kept archive again fails the same way (here the disk takes no more): that reason
// ends the start. A download in its place would hide it, fail offline with another text, and
// fetch the whole runtime again on every start while online.
TEST_F(Java, AKeptArchiveThatFailsToUnpackEndsTheStartWithItsReason) {
  path_with_stand_in("");
  serve_runtime(21);
  const Path folder = runtime_folder(21);
  std::filesystem::create_directories(folder);
  write_tar_gz(folder / "temurin.tar.gz", {{"jre/bin/java", "#!/bin/sh\n", 0755}, {"jre/lib/modules", std::string(1 << 16, 'm')}});
  Result<std::string> java;
  {
    testing::FileSizeLimit disk_full(4096);
    java = run_task(ensure_java(app, 21, "", log));
  }
  ASSERT_FALSE(java);
  EXPECT_TRUE(java.error().starts_with("Couldn't extract Java: ")) << java.error();
  EXPECT_EQ(lines, std::vector<std::string>{"[Korvanta] Extracting Java..."});
  EXPECT_TRUE(fakes.requests("adoptium").empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "temurin.tar.gz"));
  EXPECT_FALSE(std::filesystem::exists(folder / "jre"));
}

TEST_F(Java, AnArchiveWithoutJavaIsReportedAndFetchedAgainNextTime) {
  path_with_stand_in("");
  fakes.on("GET", "adoptium", adoptium_path(21), Reply::bytes(fakes::tar_gz({{"jre/lib/modules", "no java here"}})));
  EXPECT_EQ(run_task(ensure_java(app, 21, "", log)).error(), "Java was downloaded but java wasn't found.");
  EXPECT_FALSE(std::filesystem::exists(runtime_folder(21) / "temurin.tar.gz"));
  serve_runtime(21);
  ASSERT_TRUE(run_task(ensure_java(app, 21, "", log)));
  EXPECT_EQ(fakes.requests("adoptium").size(), 3u);  // the first archive, then a redirect and the second
}

Task<void> ensure_into(App& app, std::shared_ptr<Result<std::string>> out) {
  *out = co_await ensure_java(app, 21, "", {});
}

TEST_F(Java, TwoJobsNeedingOneRuntimeDownloadItOnce) {
  path_with_stand_in("");
  serve_runtime(21);
  auto first = std::make_shared<Result<std::string>>();
  auto second = std::make_shared<Result<std::string>>();
  const TaskHandle a = spawn(ensure_into(app, first));
  const TaskHandle b = spawn(ensure_into(app, second));
  for (int i = 0; i < 30000 && !(a.is_finished() && b.is_finished()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(*first && *second);
  EXPECT_EQ(**first, **second);
  EXPECT_EQ(fakes.requests("adoptium").size(), 2u);  // one redirect, one archive
}

TEST_F(Java, ArchivesThatReachOutsideTheFolderAreRefused) {
  const std::pair<std::vector<fakes::ArchiveEntry>, std::string> archives[] = {
      {{{"jre/../../escaped", "x"}}, "Path contains '..': jre/../../escaped"},
      {{{"/tmp/korvanta-absolute-escape", "x"}}, "Path is absolute: /tmp/korvanta-absolute-escape"},
      {{{"jre/link", "", 0, "../../.."}, {"jre/link/escaped", "x"}}, "Symlink leaves the folder: jre/link"},
      {{{"jre/abs-link", "", 0, "/tmp"}}, "Symlink leaves the folder: jre/abs-link"},
      // Each link looks inside on its own; together "s" makes "s/s/.." the folder's parent.
      {{{"jre/bin/java", "#!/bin/sh\n", 0755},
        {"s", "", 0, "."},
        {"jdk", "", 0, "s/s/s/s/s/s/s/s/s/s/../../../../../../../../../../usr/bin"}},
       "Symlink leaves the folder: jdk"},
      {{{"jre/bin/java", "#!/bin/sh\n", 0755}, {"jre/lib/a", "", 0, "b"}, {"jre/lib/b", "", 0, "../../s/.."},
        {"s", "", 0, "."}},
       "Symlink leaves the folder: jre/lib/"},
      {{{"jre/loop", "", 0, "loop"}}, "Symlink leaves the folder: jre/loop"},
  };
  const Path folder = runtime_folder(99);
  for (const auto& [entries, reason] : archives) {
    std::filesystem::remove_all(app.data_dir());
    std::filesystem::create_directories(folder);
    write_tar_gz(folder / "temurin.tar.gz", entries);
    auto result = run_task(extract_java_archive(folder / "temurin.tar.gz", folder));
    ASSERT_FALSE(result) << reason;
    EXPECT_TRUE(result.error().starts_with("Couldn't extract Java: " + reason)) << result.error();
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "java" / "escaped"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/korvanta-absolute-escape"));
    // Nothing of a refused archive stays: only the archive itself is left.
    std::vector<Path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<Path>{"temurin.tar.gz"}) << reason;
  }
  EXPECT_EQ(run_task(extract_java_archive(folder / "none.tar.gz", folder)).error(), "No such file or directory");
}

TEST_F(Java, LinksThatLeadInsideThroughChainsAreKept) {
  const Path folder = runtime_folder(98);
  std::filesystem::create_directories(folder);
  write_tar_gz(folder / "temurin.tar.gz", {{"./jre/bin/java", "#!/bin/sh\n", 0755},
                                           {"./jre/lib/a", "", 0, "b"},
                                           {"./jre/lib/b", "", 0, "../bin/../bin/java"},
                                           {"./jre/dangling", "", 0, "not-there"},
                                           {"./current", "", 0, "jre"}});
  auto result = run_task(extract_java_archive(folder / "temurin.tar.gz", folder));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(std::filesystem::canonical(folder / "jre" / "lib" / "a"), std::filesystem::canonical(folder / "jre/bin/java"));
  EXPECT_EQ(std::filesystem::read_symlink(folder / "current"), "jre");
}

// A runtime cut off after its bin/java was unpacked must not be taken for a whole one later. An
// archive that cannot be read (a page served in its place, a cut-off body) or that holds refused
// entries is no use a second time: it goes, and the next start fetches the runtime again instead
// of failing on it for good.
TEST_F(Java, AnArchiveThatCannotBeUnpackedLeavesNothingAndIsFetchedAgain) {
  path_with_stand_in("");
  std::string noise(1 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  const Path whole = tools / "whole.tar.gz";
  write_tar_gz(whole, {{"jre/bin/java", "#!/bin/sh\n", 0755}, {"jre/lib/modules", noise}});
  const std::string bytes = testing::read_file(whole);
  const std::string served_instead[] = {"this is not an archive", bytes.substr(0, bytes.size() / 2),
                                        fakes::tar_gz({{"jre/bin/java", "#!/bin/sh\n", 0755}, {"jre/abs-link", "", 0, "/tmp"}})};
  for (const std::string& served : served_instead) {
    std::filesystem::remove_all(app.data_dir());
    fakes.on("GET", "adoptium", adoptium_path(21), Reply::bytes(served));
    auto java = run_task(ensure_java(app, 21, "", log));
    ASSERT_FALSE(java);
    EXPECT_TRUE(java.error().starts_with("Couldn't extract Java: ")) << java.error();
    EXPECT_FALSE(std::filesystem::exists(runtime_folder(21) / "jre"));
    serve_runtime(21);
    java = run_task(ensure_java(app, 21, "", log));
    ASSERT_TRUE(java) << java.error();
    EXPECT_EQ(*java, (runtime_folder(21) / fakes::java_runtime_folder(21) / "bin" / "java").string());
  }
}

// Run by the test below, in processes of their own: unpacks the archive named in the environment
// into its runtime folder, as another copy of the program does.
TEST(JavaCopy, DISABLED_UnpacksTheArchiveItIsGiven) {
  const char* archive = std::getenv("KORVANTA_TEST_ARCHIVE");
  ASSERT_TRUE(archive);
  const Path file(archive);
  auto unpacked = run_task(extract_java_archive(file, file.parent_path()));
  ASSERT_TRUE(unpacked) << unpacked.error();
}

std::vector<fakes::ArchiveEntry> runtime_of_many_files(int files) {
  std::vector<fakes::ArchiveEntry> entries{{"jre/bin/java", "#!/bin/sh\n", 0755}};
  for (int i = 0; i < files; ++i) entries.push_back({"jre/lib/part-" + std::to_string(i), std::string(512, 'p')});
  return entries;
}

int count_files(const Path& folder) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  return files;
}

// Runs the copy test above in a process id namespace of its own, under `pid_there`, a process id
// that names no process here: as another copy in a sandbox or on another machine sharing the
// folder looks from here. The exit status is the copy's, or kNoNamespace where none may be made.
constexpr int kNoNamespace = 77;
pid_t start_copy_in_another_pid_namespace(const std::string& self, pid_t pid_there) {
  const pid_t outer = ::fork();
  if (outer != 0) return outer;
  const auto exit_as = [](pid_t child) {
    int status = -1;
    ::waitpid(child, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  };
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(kNoNamespace);
  const pid_t first = ::fork();  // process 1 of the new namespace
  if (first != 0) exit_as(first);
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(&pid_there);
  args.set_tid_size = 1;
  const long copy = ::syscall(SYS_clone3, &args, sizeof args);
  if (copy < 0) ::_exit(kNoNamespace);
  if (copy > 0) exit_as(static_cast<pid_t>(copy));
  ::execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests", "--gtest_filter=JavaCopy.DISABLED_UnpacksTheArchiveItIsGiven",
          static_cast<char*>(nullptr));
  ::_exit(127);
}

// A copy whose process id means nothing here is not taken for ended: what it is unpacking stays
// while it works, and the runtime it puts in place is whole.
TEST_F(Java, AnotherCopysWorkIsKeptWhileItRunsWhereverItsProcessIs) {
  constexpr int kFiles = 4000;
  const Path folder = runtime_folder(21);
  std::filesystem::create_directories(folder);
  write_tar_gz(folder / "temurin.tar.gz", runtime_of_many_files(kFiles));
  ::setenv("KORVANTA_TEST_ARCHIVE", (folder / "temurin.tar.gz").c_str(), 1);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);

  const pid_t copy = start_copy_in_another_pid_namespace(std::filesystem::read_symlink("/proc/self/exe"), ended);
  const std::string staging_start = ".21." + std::to_string(ended) + "-";
  const auto unpacking_seen = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path())) {
      if (entry.path().filename().native().starts_with(staging_start) &&
          std::filesystem::exists(entry.path() / "jre" / "bin" / "java"))
        return true;
    }
    return false;
  };
  bool seen = false;
  bool exited = false;
  int status = -1;
  for (int i = 0; i < 20000 && !seen && !exited; ++i) {
    seen = unpacking_seen();
    exited = !seen && ::waitpid(copy, &status, WNOHANG) == copy;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // This copy's own unpacking clears what ended copies left first.
  if (seen) remove_abandoned(std::filesystem::canonical(folder.parent_path()), ".21.", ".unpacking");
  if (!exited) {
    ASSERT_EQ(::waitpid(copy, &status, 0), copy);
  }
  ::unsetenv("KORVANTA_TEST_ARCHIVE");
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no process id namespace may be made here";
  ASSERT_TRUE(seen) << "the copy ended before its unpacking was seen";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(count_files(folder / "jre"), kFiles + 1);
}

// Two copies of the program unpacking one runtime at the same time each unpack on their own, and
// the runtime left in place is whole.
TEST_F(Java, TwoCopiesUnpackingOneRuntimeLeaveItWhole) {
  constexpr int kFiles = 1200;
  const Path folder = runtime_folder(21);
  std::filesystem::create_directories(folder);
  write_tar_gz(folder / "temurin.tar.gz", runtime_of_many_files(kFiles));
  ::setenv("KORVANTA_TEST_ARCHIVE", (folder / "temurin.tar.gz").c_str(), 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove_all(folder / "jre");
    std::vector<pid_t> copies;
    for (int copy = 0; copy < 2; ++copy) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
                "--gtest_filter=JavaCopy.DISABLED_UnpacksTheArchiveItIsGiven", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      copies.push_back(pid);
    }
    for (const pid_t pid : copies) {
      int status = -1;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(count_files(folder / "jre"), kFiles + 1) << "round " << round;
    std::vector<Path> beside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path())) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<Path>{"21"}) << "round " << round;
  }
  ::unsetenv("KORVANTA_TEST_ARCHIVE");
}

}  // namespace
}  // namespace korvanta
