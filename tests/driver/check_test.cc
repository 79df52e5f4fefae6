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

TEST(CheckExitCodeTest, ErrorsOutrankWarnings) {
  const CheckFinding warning{CheckFile::Main, 1, false, "w", ""};
  const CheckFinding error{CheckFile::Queue, 0, true, "e", ""};
  EXPECT_EQ(CheckExitCode({}), kCheckClean);
  EXPECT_EQ(CheckExitCode({warning, warning}), kCheckWarnings);
  EXPECT_EQ(CheckExitCode({warning, error, warning}), kCheckErrors);
}

}  // namespace
}  // namespace tolm
