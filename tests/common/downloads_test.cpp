/*
 * Tests download_file, its temporary .part naming, its progress lines and the SHA-1 file checks,
 * against a shared set of fake HTTP services. Each download writes to a freshly named .part file
 * beside the destination, and only a complete body with a matching digest replaces the
 * destination. The tests check that failures, aborts and downloads running side by side leave the
 * old destination in place and no stray part files behind. The Downloads fixture gives every test
 * its own folder, named after the test and cleared before and after it.
 */
#include "common/downloads.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/own_names.hpp"
#include "fake_services.hpp"
#include "support/files.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::read_file;
using testing::write_file;

using fakes::Reply;
using testing::run_task;

// The temporary files of downloads in `folder`, with their sizes.
std::map<std::string, std::uintmax_t> part_files(const Path& folder) {
  std::map<std::string, std::uintmax_t> found;
  std::error_code ignored;
  // Errors are ignored, so a folder that does not exist yet yields an empty map rather than
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().extension() == ".part") found[entry.path().filename()] = entry.file_size(ignored);
  return found;
}

// The size of the one temporary file in `folder`; none while there is not exactly one.
std::optional<std::uintmax_t> only_part_size(const Path& folder) {
  const auto found = part_files(folder);
  // Used to wait until exactly one download has written a known number of bytes.
  if (found.size() != 1) return std::nullopt;
  return found.begin()->second;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Collects the log lines of a download. The sink may be called from another thread, hence the
// mutex, and it captures this, so the Lines object must outlive the download.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogSink sink() {
    return [this](std::string line) {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    };
  }
};

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes are shared across tests, so reset drops the routes of earlier tests.
    fakes.reset();
    // One folder per test name keeps tests apart, and remove_all clears anything left by an
    // earlier run.
    folder = fakes.folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string url(const std::string& path) const { return fakes.base_url("libraries") + path; }
  Result<> download(const std::string& path, const Path& dest, std::optional<std::string> expected = std::nullopt,
                    LogSink log = {}) {
    return run_task(download_file(url(path), dest, std::move(expected), std::move(log)));
  }

  fakes::FakeServices& fakes = fakes::shared_fakes();
  Path folder;
};

TEST(PartPath, NamesTheDestinationWithoutItsLastExtensionAndATagOfItsOwn) {
  // Only the last extension is dropped and its dot kept, so even "cache.part" gives "cache.". Long
  // stems are cut to 225 bytes on a character boundary: 251 x's become 225, and "a" plus 125
  // two-byte characters becomes "a" plus 112 of them, 1 + 224 = 225 bytes.
  const std::pair<Path, std::string> cases[] = {{"/d/lib.jar", "lib."},
                                                {"/d/ab12cd", "ab12cd."},
                                                {"/d/.hidden", ".hidden."},
                                                {"/d/temurin.tar.gz", "temurin.tar."},
                                                {"/d/cache.part", "cache."},
                                                {"/d/" + std::string(251, 'x') + ".jar", std::string(225, 'x') + "."},
                                                {"/d/a" + repeat("\u00e9", 125) + "bcd", "a" + repeat("\u00e9", 112) + "."}};
  for (const auto& [dest, prefix] : cases) {
    EXPECT_EQ(part_name_prefix(dest), prefix) << dest;
    const Path part = part_path(dest);
    EXPECT_EQ(part.parent_path(), "/d");
    EXPECT_TRUE(part.filename().native().starts_with(prefix)) << part;
    EXPECT_TRUE(part.filename().native().ends_with(".part")) << part;
    EXPECT_LE(part.filename().native().size(), 255u) << part;
    // Each call yields a new name, even for the same destination.
    EXPECT_NE(part, part_path(dest));  // two downloads of one file never share one
  }
}

TEST_F(Downloads, APartDestinationKeepsItsOldFileAndA255ByteNameDownloads) {
  fakes.on("GET", "libraries", "/cut", Reply::bytes(std::string(10000, 'n')).cut_after(1000));
  fakes.on("GET", "libraries", "/new", Reply::bytes("new"));
  std::filesystem::create_directories(folder);
  const Path cache = folder / "cache.part";
  write_file(cache, "old");
  // A destination whose own name ends in .part is not mixed up with the temporary file, so the cut
  // download leaves "old" in it.
  EXPECT_FALSE(download("/cut", cache));
  EXPECT_EQ(read_file(cache), "old");
  ASSERT_TRUE(download("/new", cache));
  EXPECT_EQ(read_file(cache), "new");

  // Destination names already 255 bytes long still download, because only the temporary file's
  // name is shortened.
  for (const std::string& name : {std::string(251, 'x') + ".jar", std::string(250, 'x') + ".part"}) {
    auto result = download("/new", folder / name);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(folder / name), "new");
  }
}

TEST_F(Downloads, WritesTheFileThroughAPartFileInMissingFolders) {
  fakes.on("GET", "libraries", "/a.jar", Reply::bytes("jar bytes"));
  const Path dest = folder / "x" / "y" / "a.jar";
  // The missing folders x/y are created, and the expected digest is checked before the rename.
  ASSERT_TRUE(download("/a.jar", dest, fakes::sha1_hex("jar bytes")));
  EXPECT_EQ(read_file(dest), "jar bytes");
  EXPECT_TRUE(part_files(dest.parent_path()).empty());
}

TEST_F(Downloads, ReportsProgressOnlyAbove8MiBInStepsOf20Percent) {
  fakes.on("GET", "libraries", "/100m", Reply::pattern(100u << 20));
  fakes.on("GET", "libraries", "/8m", Reply::pattern(8u << 20));
  fakes.on("GET", "libraries", "/unknown", Reply::pattern(20u << 20).without_length());
  Lines big;
  // The body is shown as "100.0 MB" for 100 << 20 bytes, so the unit here is 2^20 bytes.
  ASSERT_TRUE(download("/100m", folder / "big.bin", fakes::pattern_sha1(100u << 20), big.sink()));
  EXPECT_EQ(big.lines, (std::vector<std::string>{"[Korvanta]   20% of 100.0 MB", "[Korvanta]   40% of 100.0 MB",
                                                 "[Korvanta]   60% of 100.0 MB", "[Korvanta]   80% of 100.0 MB",
                                                 "[Korvanta]   100% of 100.0 MB"}));
  // Exactly 8 MiB is not above the threshold, and a body with no length has nothing to take a
  // percentage of, so neither prints a line.
  for (const std::string path : {"/8m", "/unknown"}) {
    Lines quiet;
    ASSERT_TRUE(download(path, folder / "quiet.bin", std::nullopt, quiet.sink()));
    EXPECT_TRUE(quiet.lines.empty()) << path;
  }
}

// A chunk may carry many percent at once: a line reports where the download stands, the next one
// needs 20 more than that, and the last line may be below 100 %.
TEST(DownloadProgress, LargeChunksReportWhereTheyLandAndTheNextLineNeeds20More) {
  // Shown as "9.5 MB" because 10,000,000 / 1,048,576 is about 9.54.
  const std::uint64_t size = 10'000'000;  // over 8 MiB, and every whole percent is a whole byte count
  const struct {
    std::vector<std::uint64_t> percents;  // where each chunk ends
    std::vector<std::string> lines;
  } cases[] = {
      {{10, 41, 60, 61, 81, 100},
       {"[Korvanta]   41% of 9.5 MB", "[Korvanta]   61% of 9.5 MB", "[Korvanta]   81% of 9.5 MB"}},
      {{19, 20, 39, 40, 100},
       {"[Korvanta]   20% of 9.5 MB", "[Korvanta]   40% of 9.5 MB", "[Korvanta]   100% of 9.5 MB"}},
      {{100}, {"[Korvanta]   100% of 9.5 MB"}},
  };
  for (const auto& c : cases) {
    DownloadProgress progress(size);
    std::vector<std::string> lines;
    for (const std::uint64_t percent : c.percents)
      if (auto line = progress.after(size / 100 * percent)) lines.push_back(std::move(*line));
    EXPECT_EQ(lines, c.lines) << c.percents.size();
  }
  DownloadProgress small(8u << 20);
  EXPECT_EQ(small.after(8u << 20), std::nullopt);
}

TEST_F(Downloads, ChecksTheDigestIgnoringCaseAndLeavesNothingOnAMismatch) {
  const std::string bytes = "library";
  const std::string digest = fakes::sha1_hex(bytes);
  fakes.on("GET", "libraries", "/lib.jar", Reply::bytes(bytes));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An uppercase digest is accepted, both by the download and by the later file check.
  ASSERT_TRUE(download("/lib.jar", folder / "upper.jar", upper));
  EXPECT_TRUE(run_task(file_matches_sha1(folder / "upper.jar", upper)));

  // A digest one character short, one character long, and the digest of other content all count as
  // mismatches.
  for (const std::string& wrong : {digest.substr(0, 39), digest + "0", fakes::sha1_hex("other")}) {
    const Path dest = folder / "wrong.jar";
    auto result = download("/lib.jar", dest, wrong);
    ASSERT_FALSE(result) << wrong;
    EXPECT_EQ(result.error(), "Downloaded file is corrupted (checksum mismatch): " + url("/lib.jar"));
    // On a mismatch neither the destination nor the part file remains.
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_TRUE(part_files(folder).empty());
    EXPECT_FALSE(run_task(file_matches_sha1(folder / "upper.jar", wrong)));
  }
}

TEST_F(Downloads, FailuresLeaveTheOldDestinationAndOnlySuccessReplacesIt) {
  fakes.on("GET", "libraries", "/gone", Reply::text("", 404));
  fakes.on("GET", "libraries", "/cut", Reply::bytes(std::string(10000, 'n')).cut_after(1000));
  fakes.on("GET", "libraries", "/new", Reply::bytes("new"));
  std::filesystem::create_directories(folder);
  const Path dest = folder / "file.jar";
  write_file(dest, "old");

  auto gone = download("/gone", dest);
  // The 404 text names the URL twice: once from the download, and once inside the HTTP error text.
  EXPECT_EQ(gone.error(), "Download failed (" + url("/gone") + "): HTTP status client error (404 Not Found) for url (" +
                              url("/gone") + ")");

  auto cut = download("/cut", dest);
  // 9000 is the 10,000-byte body minus the 1000 bytes sent before the cut.
  EXPECT_EQ(cut.error(), "Download interrupted: transfer closed with 9000 bytes remaining to read");
  EXPECT_EQ(read_file(dest), "old");

  ASSERT_TRUE(download("/new", dest));
  EXPECT_EQ(read_file(dest), "new");
  EXPECT_TRUE(part_files(folder).empty());
}

// A write that the disk refuses, or a rename that fails, carries the system's text; the
// destination is untouched, and the temporary file, which no later download would take up, goes.
TEST_F(Downloads, AFailedWriteOrRenameReportsTheSystemsTextAndKeepsTheDestination) {
  fakes.on("GET", "libraries", "/big", Reply::pattern(1u << 20));
  fakes.on("GET", "libraries", "/small", Reply::bytes("new"));
  std::filesystem::create_directories(folder);
  const Path dest = folder / "file.jar";
  write_file(dest, "old");
  Result<> written;
  {
    // Scoped so that the 1000-byte file size limit ends before any later write in this test.
    testing::FileSizeLimit limit(1000);
    written = download("/big", dest);
  }
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(read_file(dest), "old");

  const Path taken = folder / "taken.jar";
  write_file(taken / "inside", "a folder holds the name");
  // The rename onto a folder fails with the system's text, and the folder's contents stay as they
  // were.
  EXPECT_EQ(download("/small", taken).error(), "Is a directory");
  EXPECT_EQ(read_file(taken / "inside"), "a folder holds the name");
  EXPECT_TRUE(part_files(folder).empty());
}

// Parameters are taken by value so they live in the coroutine frame. The result goes through a
// shared_ptr so it stays valid whichever side, the task or the test, ends first.
Task<void> download_in_task(std::string url, Path dest, std::shared_ptr<Result<>> result) {
  *result = co_await download_file(std::move(url), std::move(dest), std::nullopt, {});
}

// Polls at most 10,000 times at 1 ms, about 10 seconds, and returns the final check.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST_F(Downloads, AnAbortedDownloadLeavesTheOldDestinationAndNoPartFile) {
  fakes.on("GET", "libraries", "/slow", Reply::pattern(1u << 20).stall_after(300000));
  std::filesystem::create_directories(folder);
  const Path dest = folder / "slow.jar";
  write_file(dest, "old");
  const TaskHandle task = spawn(download_in_task(url("/slow"), dest, std::make_shared<Result<>>()));
  // Waiting until the part file holds exactly the 300,000 bytes sent before the stall makes the
  // abort land in mid-body.
  ASSERT_TRUE(wait_until([&] { return only_part_size(folder) == 300000u; }));
  task.abort();
  ASSERT_TRUE(wait_until([&] { return task.is_finished(); }));
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_TRUE(part_files(folder).empty());
}

// Two downloads of one destination (here in one copy of the program; two copies name their files
// apart by their process ids as well) each write a file of their own: one cut off meanwhile
// touches neither the other's file nor the destination it put in place.
TEST_F(Downloads, DownloadsOfOneDestinationNeverShareATemporaryFile) {
  fakes.on("GET", "libraries", "/first", Reply::pattern(1u << 20).stall_after(1000));
  fakes.on("GET", "libraries", "/second", Reply::bytes("second"));
  const auto first = std::make_shared<Result<>>();
  const auto second = std::make_shared<Result<>>();
  const TaskHandle a = spawn(download_in_task(url("/first"), folder / "lib.jar", first));
  // The second download starts only once the first has a 1000-byte part file, so both run at the
  // same time.
  ASSERT_TRUE(wait_until([&] { return only_part_size(folder) == 1000u; }));
  const TaskHandle b = spawn(download_in_task(url("/second"), folder / "lib.jar", second));
  ASSERT_TRUE(wait_until([&] { return b.is_finished(); }));
  ASSERT_TRUE(*second) << second->error();
  EXPECT_EQ(read_file(folder / "lib.jar"), "second");
  EXPECT_EQ(only_part_size(folder), 1000u);  // the first one's, untouched
  fakes.release_stalls();  // ends the first body short
  ASSERT_TRUE(wait_until([&] { return a.is_finished(); }));
  // The first download ends short and fails, yet the destination still holds the second download's
  // content.
  EXPECT_FALSE(*first);
  EXPECT_EQ(read_file(folder / "lib.jar"), "second");
  EXPECT_TRUE(part_files(folder).empty());
}

// A copy of the program killed mid-download leaves its temporary file; the next download of the
// same destination removes it, also when its process id names a process now (in a sandbox every
// copy may get the same one), but never one a copy still works on.
TEST_F(Downloads, PartFilesOfCopiesThatHaveEndedAreRemoved) {
  fakes.on("GET", "libraries", "/new", Reply::bytes("new"));
  // A child that exits at once and is reaped leaves a process id that belongs to no running copy.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string tag = "-0123456789abcdef.part";
  write_file(folder / ("lib." + std::to_string(ended) + tag), "left by a copy that was killed");
  // A part file tagged with this process's own id is removed too, as the fixture comment above
  // describes.
  write_file(folder / ("lib." + std::to_string(::getpid()) + tag), "left by a copy with this id");
  write_file(folder / ("other." + std::to_string(ended) + tag), "another file's");
  const std::string at_work = "lib." + std::to_string(::getppid()) + tag;
  const auto write_at_work = [](const Path& path) {
    std::ofstream(path, std::ios::binary) << "a copy at work";
    return 0;
  };
  // The parent's file is kept by make_held, standing for a copy still at work, and must survive
  // the cleanup.
  const auto held = make_held([&] { return folder / at_work; }, write_at_work);
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(download("/new", folder / "lib.jar"));
  // 14 is the length of both "a copy at work" and "another file's". The file of another
  // destination, "other.", stays even though its id has ended.
  EXPECT_EQ(part_files(folder), (std::map<std::string, std::uintmax_t>{{at_work, 14}, {"other." + std::to_string(ended) + tag, 14}}));
}

TEST_F(Downloads, FileChecksTreatAnEmptyDigestAsExistence) {
  std::filesystem::create_directories(folder);
  write_file(folder / "empty", "");
  // An empty digest, or none at all, checks only that the file exists, while the real digest of
  // empty content matches as well.
  EXPECT_TRUE(run_task(file_matches_sha1(folder / "empty", "")));
  EXPECT_TRUE(run_task(file_matches_sha1(folder / "empty", std::nullopt)));
  EXPECT_TRUE(run_task(file_matches_sha1(folder / "empty", fakes::sha1_hex(""))));
  // A missing file fails both kinds of check.
  EXPECT_FALSE(run_task(file_matches_sha1(folder / "missing", "")));
  EXPECT_FALSE(run_task(file_matches_sha1(folder / "missing", fakes::sha1_hex(""))));
  EXPECT_TRUE(run_task(file_exists(folder / "empty")));
  EXPECT_FALSE(run_task(file_exists(folder / "missing")));
}

// A digest is given again only while its file is unchanged: a rewrite that keeps the size and the
// modification time, and a file renamed over the old one, are both hashed anew.
TEST_F(Downloads, RememberedDigestsFollowEveryChangeOfTheFile) {
  write_file(folder / "rewritten", "aaaa");
  write_file(folder / "replaced", "bbbb");
  write_file(folder / "replacement", "cccc");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // old enough to be remembered
  EXPECT_EQ(run_task(file_sha1(folder / "rewritten")).value(), fakes::sha1_hex("aaaa"));
  EXPECT_EQ(run_task(file_sha1(folder / "replaced")).value(), fakes::sha1_hex("bbbb"));

  const auto modified = std::filesystem::last_write_time(folder / "rewritten");
  write_file(folder / "rewritten", "xxxx");
  // Restoring the old modification time keeps both the size and the time the same, yet the new
  // content is still hashed anew.
  std::filesystem::last_write_time(folder / "rewritten", modified);
  // A file renamed over the old one takes the old path and must not get the old file's remembered
  // digest.
  std::filesystem::rename(folder / "replacement", folder / "replaced");
  EXPECT_EQ(run_task(file_sha1(folder / "rewritten")).value(), fakes::sha1_hex("xxxx"));
  EXPECT_EQ(run_task(file_sha1(folder / "replaced")).value(), fakes::sha1_hex("cccc"));
  EXPECT_TRUE(run_task(file_matches_sha1(folder / "replaced", fakes::sha1_hex("cccc"))));
  std::filesystem::remove(folder / "replaced");
  // Once the file is removed, the check fails even though a digest for that path was given before.
  EXPECT_FALSE(run_task(file_matches_sha1(folder / "replaced", fakes::sha1_hex("cccc"))));
}

}  // namespace
}  // namespace korvanta
