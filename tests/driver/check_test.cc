// The checks over a database and second readings that disagree: a file changed between the
// reader and the second reading gives findings without line numbers, never wrong ones.
#include "driver/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/line_reader.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "support/captured.h"

namespace tolm {
namespace {

template <typename Index>
void Feed(Index& index, std::string_view text) {
  ForEachLine(text, [&](std::string& line) { index.AddLine(line); });
}

TEST(CheckSystemTest, FileChangedBetweenTheReadingsGivesNoLineNumbers) {
  test::CapturedLog capture;
  AreaDatabase db;
  ParseMainConfig(
      "Address 2:50/1\n"
      "Node 2:50/10\n"
      "Uplink 2:50/99 *\n"
      "EchoArea ECHO A \"\" 30\n",
      db, capture.log);
  RunState state;
  FixedClock clock(LocalTime{});
  RunContext ctx{db, capture.log, clock, state};
  ParseSquishConfig("EchoArea ECHO p 10\n", ctx);
  // The second reading sees a file that lost its Node and Uplink lines meanwhile.
  MainConfigIndex main;
  Feed(main, "Address 2:50/1\nEchoArea OTHER A\n");
  SquishConfigIndex squish(db.MainAddress);
  Feed(squish, "EchoArea ECHO p 10\n");
  UplinkQueue queue;
  QueueIndex queueLines;
  const CheckPaths paths{"tolm.cfg", "Squish.cfg", "tolm.que"};
  CheckInput input{db, queue, main, &squish, queueLines, LocalTime{}, paths};
  std::string text;
  for (const CheckFinding& finding : CheckSystem(input)) text += FindingLine(finding, paths);
  EXPECT_EQ(text,
            "tolm.cfg: warning: link 2:50/30.0 of ECHO: no Node line defines the address\n"
            "tolm.cfg: error: node 2:50/10.0 has no password\n"
            "tolm.cfg: error: uplink 2:50/99.0: no Node line defines the address\n"
            "tolm.cfg:2: warning: area OTHER has no EchoArea line in Squish.cfg\n"
            "Squish.cfg:1: warning: area ECHO has no EchoArea line in tolm.cfg\n");
}

// The queue's two-digit years are read as a run reads them: a clock on new year's eve sees an
// entry of the next day as tomorrow's, not as a century old.
TEST(CheckSystemTest, QueueDatesAreReadAsTheRunReadsThem) {
  test::CapturedLog capture;
  AreaDatabase db;
  ParseMainConfig("Address 2:50/1\nNode 2:50/10 pw\nNode 2:50/99 up\n", db, capture.log);
  UplinkQueue queue;
  const NetAddress requester{2, 50, 10, 0};
  const NetAddress uplink{2, 50, 99, 0};
  queue.entries.push_back(QueueEntry{requester, uplink, "NEW.YEAR", "01-Jan-27@10:00:00"});
  queue.entries.push_back(QueueEntry{requester, uplink, "OLD.ONE", "01-Nov-26@10:00:00"});
  queue.entries.push_back(QueueEntry{requester, uplink, "LAST.CENTURY", "30-Dec-99@10:00:00"});
  MainConfigIndex main;
  Feed(main, "Address 2:50/1\nNode 2:50/10 pw\nNode 2:50/99 up\n");
  SquishConfigIndex squish(db.MainAddress);
  QueueIndex queueLines;
  Feed(queueLines,
       "2:50/10.0 2:50/99.0 NEW.YEAR 01-Jan-27@10:00:00\n"
       "2:50/10.0 2:50/99.0 OLD.ONE 01-Nov-26@10:00:00\n"
       "2:50/10.0 2:50/99.0 LAST.CENTURY 30-Dec-99@10:00:00\n");
  const CheckPaths paths{"tolm.cfg", "Squish.cfg", "tolm.que"};
  const LocalTime newYearsEve{2026, 11, 31, 23, 0, 0};
  CheckInput input{db, queue, main, &squish, queueLines, newYearsEve, paths};
  std::string text;
  for (const CheckFinding& finding : CheckSystem(input)) text += FindingLine(finding, paths);
  EXPECT_EQ(text,
            "tolm.que:2: warning: queued request of 2:50/10.0 for OLD.ONE is 60 days old\n"
            "tolm.que:3: warning: queued request of 2:50/10.0 for LAST.CENTURY is 9863 days "
            "old\n");
}

TEST(CheckExitCodeTest, ErrorsOutrankWarnings) {
  const CheckFinding warning{CheckFile::Main, 1, false, "w", ""};
  const CheckFinding error{CheckFile::Queue, 0, true, "e", ""};
  EXPECT_EQ(CheckExitCode({}), kCheckClean);
  EXPECT_EQ(CheckExitCode({warning, warning}), kCheckWarnings);
  EXPECT_EQ(CheckExitCode({warning, error, warning}), kCheckErrors);
}

}  // namespace
}  // namespace tolm
