// Remembered answers about files: only for a file that has settled, and only while it stays so.

#include "common/file_memo.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/recording_app.hpp"

namespace korvanta {
namespace {

// Asks the memo, and remembers `answer` when it had none: the way its users work out an answer.
std::optional<int> ask(FileMemo<int>& memo, const Path& file, int answer) {
  auto lookup = memo.find(file);
  if (lookup.answer) return lookup.answer;
  memo.remember(file, lookup, answer);
  return std::nullopt;
}

// A file written in the last two seconds may be written again within the same timestamp tick,
// leaving every field that tells contents apart as it was: its answer is worked out every time
// until it has settled, and kept only from then on, while the file stays unchanged.
TEST(FileMemo, OnlyASettledFileHasItsAnswerKept) {
  testing::RecordingApp app;
  const Path file = app.data_dir() / "java";
  testing::write_file(file, "first");
  FileMemo<int> memo;
  EXPECT_EQ(ask(memo, file, 1), std::nullopt);
  EXPECT_EQ(ask(memo, file, 2), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(ask(memo, file, 3), std::nullopt);
  EXPECT_EQ(ask(memo, file, 4), 3);

  testing::write_file(file, "again");
  EXPECT_EQ(ask(memo, file, 5), std::nullopt);
  EXPECT_EQ(ask(memo, file, 6), std::nullopt);
  EXPECT_EQ(ask(memo, app.data_dir() / "missing", 7), std::nullopt);
  EXPECT_EQ(ask(memo, app.data_dir() / "missing", 8), std::nullopt);
}

}  // namespace
}  // namespace korvanta
