/*
 * Exercises PageRecord, which keeps what a page that connects later is replayed: each run's newest
 * state per status event, details merged onto a live run, a bounded console tail per live run, and
 * the program's own states. run_state marks a run live or ended. run_detail and console_line take
 * effect only while the run is live, and a live state for an ended id starts it afresh. replay
 * returns the kept JSON texts for one event name.
 */
#include "common/page_record.hpp"

#include <gtest/gtest.h>

#include "common/log_events.hpp"

namespace korvanta {
namespace {

TEST(PageRecord, KeepsEachRunsNewestStateAndALiveRunsDetails) {
  PageRecord record;
  // The true flag marks the run live; a second state for the same id replaces the first instead of
  // adding an entry.
  record.run_state("server-status", "a", R"({"id":"a","status":"starting","message":null})", true);
  record.run_state("server-status", "a", R"({"id":"a","status":"running","message":null})", true);
  // run_detail names the status event that owns the run, then the detail's own event and the id;
  // the returned text is what to send.
  EXPECT_EQ(record.run_detail("server-status", "server-share", "a", R"({"id":"a","pending":"tunnel"})"),
            R"({"id":"a","pending":"tunnel"})");
  // The id comes from the kept detail, pending is overwritten with null rather than removed, and
  // publicAddress is added.
  EXPECT_EQ(record.run_detail("server-status", "server-share", "a", R"({"pending":null,"publicAddress":"relay:4000"})"),
            R"({"id":"a","pending":null,"publicAddress":"relay:4000"})")
      << "a detail is sent whole, its members laid over the kept ones";
  record.run_state("server-status", "a", R"({"id":"a","status":"stopping","message":null})", true);
  // The same id under another status event is a separate run with its own entry.
  record.run_state("game-status", "a", R"({"id":"a","status":"running","message":null,"progress":null})", true);
  EXPECT_EQ(record.replay("server-status"),
            std::vector<std::string>{R"({"id":"a","status":"stopping","message":null})"});
  EXPECT_EQ(record.replay("server-share"),
            std::vector<std::string>{R"({"id":"a","pending":null,"publicAddress":"relay:4000"})"})
      << "the share stays with the run";

  record.run_state("server-status", "a", R"({"id":"a","status":"stopped","message":null})", false);
  EXPECT_EQ(record.replay("server-status"),
            std::vector<std::string>{R"({"id":"a","status":"stopped","message":null})"})
      << "an ended run's final state stays";
  EXPECT_TRUE(record.replay("server-share").empty()) << "but not its details";
  EXPECT_EQ(record.run_detail("server-status", "server-share", "a", R"({"publicAddress":"late"})"), std::nullopt)
      << "a late detail brings no ended run back";
  EXPECT_TRUE(record.replay("server-share").empty());

  EXPECT_EQ(record.replay("game-status").size(), 1u) << "each event keeps its own runs";
  EXPECT_TRUE(record.replay("game-log").empty());
}

TEST(PageRecord, KeepsAConsoleTailOfEachLiveRunBoundedInLinesAndBytes) {
  PageRecord record;
  record.console_line(kServerConsole, "s", "before the run");
  record.run_state("server-status", "s", R"({"id":"s","status":"preparing","message":null})", true);
  for (int n = 1; n <= 2005; ++n) record.console_line(kServerConsole, "s", "line " + std::to_string(n));
  const auto tails = record.replay("server-log-tail");
  ASSERT_EQ(tails.size(), 1u);
  // A tail is replayed as one object per run holding its id and a lines array.
  const Json tail = Json::parse(tails[0]);
  EXPECT_EQ(tail["id"], "s");
  ASSERT_EQ(tail["lines"].size(), 2000u) << "as many lines as the console keeps";
  EXPECT_EQ(tail["lines"].front(), "line 6");
  EXPECT_EQ(tail["lines"].back(), "line 2005");
  EXPECT_TRUE(record.replay("game-log-tail").empty());

  // Long lines: the bytes bound the tail before the line count does; the newest line always stays.
  const std::string long_line(kConsoleTailBytes / 4, 'x');
  // Each line is a quarter of kConsoleTailBytes, so only four of the six fit, well under the line
  // bound.
  for (int n = 0; n < 6; ++n) record.console_line(kServerConsole, "s", long_line);
  EXPECT_EQ(Json::parse(record.replay("server-log-tail")[0])["lines"].size(), 4u) << "a mebibyte of lines";
  // One line twice the byte bound evicts all four earlier lines yet is itself kept, leaving a
  // count of one.
  record.console_line(kServerConsole, "s", std::string(kConsoleTailBytes * 2, 'y'));
  EXPECT_EQ(Json::parse(record.replay("server-log-tail")[0])["lines"].size(), 1u);

}

// A run that ended while no page listened is shown as a page that saw it end shows it: its final
// state with its message and its console's last lines, until the next run of that id begins.
TEST(PageRecord, KeepsAnEndedRunsFinalStateAndConsoleTailUntilItsNextRunBegins) {
  PageRecord record;
  record.run_state("server-status", "s", R"({"id":"s","status":"running","message":null})", true);
  record.console_line(kServerConsole, "s", "Exception in server tick loop");
  record.run_state("server-status", "s", R"({"id":"s","status":"error","message":"It crashed."})", false);
  // Sent after the run ended, this line is not added to its tail.
  record.console_line(kServerConsole, "s", "a line after the end");
  EXPECT_EQ(record.replay("server-status"),
            std::vector<std::string>{R"({"id":"s","status":"error","message":"It crashed."})"});
  EXPECT_EQ(record.replay("server-log-tail"),
            std::vector<std::string>{R"({"id":"s","lines":["Exception in server tick loop"]})"})
      << "the ended run's tail, and nothing after its end";
  EXPECT_EQ(record.run_detail("server-status", "server-share", "s", R"({"publicAddress":"late"})"), std::nullopt)
      << "an ended run takes no details";

  // A live state for an ended id begins a new run, dropping the error state and the old tail.
  record.run_state("server-status", "s", R"({"id":"s","status":"preparing","message":null})", true);
  EXPECT_EQ(record.replay("server-status"),
            std::vector<std::string>{R"({"id":"s","status":"preparing","message":null})"})
      << "the next run keeps nothing of the old state";
  EXPECT_TRUE(record.replay("server-log-tail").empty()) << "and begins with an empty console";
  record.console_line(kServerConsole, "s", "new");
  EXPECT_EQ(record.replay("server-log-tail"), std::vector<std::string>{R"({"id":"s","lines":["new"]})"});

  // Runs are replayed in the order their newest states were sent: the last one sets what the
  // page's status line reads, as on a page that saw them.
  record.run_state("game-status", "a", R"({"id":"a","status":"running"})", true);
  record.run_state("game-status", "b", R"({"id":"b","status":"running"})", true);
  // Ending a makes its state the newest sent, so it now replays after b.
  record.run_state("game-status", "a", R"({"id":"a","status":"exited"})", false);
  EXPECT_EQ(record.replay("game-status"),
            (std::vector<std::string>{R"({"id":"b","status":"running"})", R"({"id":"a","status":"exited"})"}));
}

TEST(PageRecord, KeepsTheProgramsOwnStatesAndSendsOnlyChanges) {
  PageRecord record;
  EXPECT_TRUE(record.replay("account").empty()) << "nothing known yet";
  // to builds an updater that ignores the current value and yields a fixed state; state returns
  // the text to send, or nullopt when nothing changes.
  const auto to = [](Json value) { return [value](const Json&) { return std::optional<Json>(value); }; };
  // A null Json is a kept state, sent as null, unlike the empty replay before it.
  EXPECT_EQ(record.state("account", to(nullptr)), "null") << "no account is a state too";
  EXPECT_EQ(record.state("account", to(Json{{"name", "Notch"}})), R"({"name":"Notch"})");
  EXPECT_EQ(record.state("account", to(Json{{"name", "Notch"}})), std::nullopt) << "the same state is not sent again";
  // An updater yielding no value leaves the kept state as it was and sends nothing.
  EXPECT_EQ(record.state("account", [](const Json&) { return std::optional<Json>(); }), std::nullopt);
  EXPECT_EQ(record.replay("account"), std::vector<std::string>{R"({"name":"Notch"})"});
}

}  // namespace
}  // namespace korvanta
