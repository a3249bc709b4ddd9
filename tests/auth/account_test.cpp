/*
 * Tests the account file. They check its exact compact and pretty text, which texts parse as an
 * account (the object form and the four-element array form) and which do not, and the round trip
 * from save to load. They also check that a corrupt file is left as it was and that a failed save
 * returns the expected error texts.
 */
#include "auth/account.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::read_file;
using testing::write_file;

using testing::run_task;

TEST(AccountFile, PrettyAndCompactForms) {
  const Account account{"abc", "Steve \"S\" \\ \x01 \xC3\xA9", std::nullopt, "client"};
  EXPECT_EQ(serialize_account(account),
            R"({"uuid":"abc","name":"Steve \"S\" \\ \u0001 )" "\xC3\xA9" R"(","skinUrl":null,"clientId":"client"})");
  const Account skinned{"abc", "Alex", "https://textures/x", "client"};
  // The pretty form uses a two-space indent, keeps the members in the same order, and ends without
  // a newline.
  EXPECT_EQ(account_file_text(skinned),
            "{\n  \"uuid\": \"abc\",\n  \"name\": \"Alex\",\n  \"skinUrl\": \"https://textures/x\",\n  \"clientId\": \"client\"\n}");
}

TEST(AccountFile, ReadingRules) {
  const Account plain{"u", "n", std::nullopt, "c"};
  const Account skinned{"u", "n", "s", "c"};
  struct Case {
    std::string text;
    std::optional<Account> expected;
  };
  // Each case is a file text paired with the account it must read as, or nullopt where it must be
  // rejected. Rejected texts include wrong member types, a missing clientId, trailing text,
  // duplicate keys, invalid UTF-8, a leading byte order mark, an empty text and null.
  const Case cases[] = {
      {R"({"uuid":"u","name":"n","skinUrl":"s","clientId":"c"})", skinned},
      {" \n\t{\"uuid\":\"u\",\"name\":\"n\",\"skinUrl\":null,\"clientId\":\"c\"}\r\n ", plain},
      {R"({"clientId":"c","extra":[1,{"x":2}],"name":"n","uuid":"u"})", plain},  // no skinUrl, extra member
      {R"(["u","n","s","c"])", skinned},
      {R"(["u","n",null,"c"])", plain},
      {R"(["u","n","c"])", std::nullopt},
      {R"(["u","n",null,"c","x"])", std::nullopt},
      {R"({"uuid":5,"name":"n","clientId":"c"})", std::nullopt},
      {R"({"uuid":"u","name":"n","skinUrl":5,"clientId":"c"})", std::nullopt},
      {R"({"uuid":"u","name":"n"})", std::nullopt},
      {R"({"uuid":"u","name":"n","clientId":"c"} x)", std::nullopt},
      {R"({"uuid":"u","name":"n","clientId":"c"}{})", std::nullopt},
      {R"({"uuid":"u","uuid":"v","name":"n","clientId":"c"})", std::nullopt},
      {R"({"uuid":"u","name":"n","clientId":"c","x":1,"x":2})", std::nullopt},
      {"{\"uuid\":\"u\xFF\",\"name\":\"n\",\"clientId\":\"c\"}", std::nullopt},
      {"\xEF\xBB\xBF{\"uuid\":\"u\",\"name\":\"n\",\"clientId\":\"c\"}", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
      // Nesting is bounded: a member deep enough to exhaust the stack makes the file unreadable.
      {R"({"uuid":"u","name":"n","clientId":"c","x":)" + std::string(500, '[') + std::string(500, ']') + "}", plain},
      {R"({"uuid":"u","name":"n","clientId":"c","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       std::nullopt},
  };
  // The message is cut to 80 characters, so the case with 100 000 brackets stays readable.
  for (const auto& c : cases) EXPECT_EQ(parse_account(c.text), c.expected) << c.text.substr(0, 80);
}

TEST(AccountFile, SaveThenLoadAndCorruptFilesStayUntouched) {
  testing::RecordingApp app;
  // A fresh RecordingApp has no data folder, and loading then gives no account rather than an
  // error.
  EXPECT_EQ(run_task(load_account(app)), std::nullopt);  // no data folder yet

  const Account account{"0123abcd", "Alex", "https://skin", "client"};
  ASSERT_TRUE(run_task(save_account(app, account)));
  const Path file = app.data_dir() / "account.json";
  // Saving writes the pretty form, the same text that account_file_text gives.
  EXPECT_EQ(read_file(file), account_file_text(account));
  EXPECT_EQ(run_task(load_account(app)), account);

  const std::string corrupt = "{\"uuid\":\"0123abcd\",\"name\":\"Alex\",\"clientId\":\"c\"\xFF";
  write_file(file, corrupt);
  // The unreadable file loads as no account, and the next check proves that loading did not delete
  // or rewrite it.
  EXPECT_EQ(run_task(load_account(app)), std::nullopt);
  EXPECT_EQ(read_file(file), corrupt);

  // A folder in the file's place reads as no account, not as a failure.
  std::filesystem::remove(file);
  // A directory now stands where account.json should be.
  std::filesystem::create_directories(file);
  EXPECT_EQ(run_task(load_account(app)), std::nullopt);
}

TEST(AccountFile, SaveFailures) {
  testing::RecordingApp app;
  app.no_data_home = true;
  // The error text names the cause the test app gives for having no data home.
  EXPECT_EQ(run_task(save_account(app, Account{"u", "n", std::nullopt, "c"})).error(), "No data folder: no home in this test");

  testing::RecordingApp blocked;
  // A file where the data folder should be: creating the folder fails with the bare I/O text.
  std::ofstream(blocked.data_dir()).close();
  EXPECT_EQ(run_task(save_account(blocked, Account{"u", "n", std::nullopt, "c"})).error(), "Not a directory");
}

}  // namespace
}  // namespace korvanta
