// LINK, UNLINK, PASSIVE and ACTIVE from the command line: the lines shown, the queue file,
// the request log and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "queue/uplink_queue.h"
#include "support/expected_output.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// Node 2:50/10 may use groups A and B: active in COMP.OS, passive in ECHO.B. Uplink 2:50/99
// carries the tags of uplink.lst, 2:50/98 every tag that begins with NEW.
class LinkRunTest : public testing::Test {
 protected:
  LinkRunTest() { WriteFixture(); }

  // The configuration as it stands before any run (a run may rewrite it).
  void WriteFixture() {
    WriteFile(dir_.File("tolm.cfg"),
              "; hub configuration\n"
              "Address 2:50/1\n"
              "SquishCfg Squish.cfg\n"
              "Node 2:50/10 secret AB \"Joe Sysop\"\n"
              "Node 2:50/20 other A\n"
              "Uplink 2:50/99 !uplink.lst\n"
              "Uplink 2:50/98 NEW.\n"
              "EchoArea COMP.OS A \"Operating systems\"\n"
              "EchoArea ECHO.B B \"Group B\" 10\n"
              "EchoArea LOCAL.C C \"Group C\"\n"
              "EchoArea LONGEST.AREA.TAG A \"\"\n");
    WriteFile(dir_.File("Squish.cfg"),
              "EchoArea COMP.OS /msg/compos -$ 2:50/10 20\n"
              "EchoArea ECHO.B /msg/echob\n"
              "EchoArea LOCAL.C /msg/localc 2:50/10\n"
              "EchoArea LONGEST.AREA.TAG /msg/longest 20\n");
    WriteFile(dir_.File("uplink.lst"), "; areas of 2:50/99\nFOO.BAR\nBAZ.QUX\n");
  }

  RunResult Run(const std::vector<std::string>& args) { return RunTolm(dir_.path(), args); }

  // A run from the fixture's configuration, whatever earlier runs saved.
  RunResult RunFresh(const std::vector<std::string>& args) {
    WriteFixture();
    return Run(args);
  }

  // The whole console output of a complete run that showed the given response lines.
  static std::string Shown(const std::string& responseLines, const std::string& before = "") {
    return std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n" + before +
           "\n" + responseLines + "exit code = 0\n";
  }

  std::string File(const char* name) { return ReadFile(dir_.File(name)); }

  TempDir dir_;
};

// The queue line written now, whose date is that of the run. No Node line names the uplinks
// of these tests, so no request went out: each line ends in the word that says so.
void ExpectQueue(const std::string& actual, const std::string& fieldsBefore,
                 const std::string& before, const std::string& after) {
  SCOPED_TRACE(actual);
  const std::string end = " unsent\n";
  ASSERT_EQ(actual.size(), fieldsBefore.size() + before.size() + end.size());
  std::string date = actual.substr(fieldsBefore.size(), before.size());
  EXPECT_EQ(actual, fieldsBefore + date + end);
  EXPECT_TRUE(date == before || date == after) << before << " .. " << after;
}

std::string Now() { return QueueDateText(SystemClock().Now()); }

TEST_F(LinkRunTest, LinkByAreaList) {
  std::string before = Now();
  RunResult r = Run({"LINK", "10", "-aECHO.B,comp.os,FOO.BAR,NOWHERE,LOCAL.C,new.thing"});
  std::string after = Now();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("ECHO.B  .........  Linked\n"
                         "comp.os  ........  Already linked\n"
                         "FOO.BAR  ........  Requested from 2:50/99.0\n"
                         "NOWHERE  ........  Unknown\n"
                         "LOCAL.C  ........  Link denied\n"
                         "new.thing  ......  Requested from 2:50/98.0\n"));
  EXPECT_NE(r.err.find(" * Uplink of FOO.BAR found in uplink.lst\n"), std::string::npos);
  std::string queue = File("tolm.que");
  size_t firstEnd = queue.find('\n') + 1;
  ExpectQueue(queue.substr(0, firstEnd), "2:50/10.0 2:50/99.0 FOO.BAR ", before, after);
  ExpectQueue(queue.substr(firstEnd), "2:50/10.0 2:50/98.0 new.thing ", before, after);
  // No Node line names either uplink: no request went out, so the request log has none.
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
  EXPECT_FALSE(FileExists(dir_.File("response.tmp")));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que.tmp")));
}

TEST_F(LinkRunTest, RepeatedRequestStandsInTheQueueOnce) {
  const std::string queue = "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n";
  WriteFile(dir_.File("tolm.que"), queue);
  RunResult r = Run({"LINK", "2:50/10", "-aFoo.Bar"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("Foo.Bar  ........  Request exist at 2:50/99.0\n"));
  EXPECT_EQ(File("tolm.que"), queue);
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));

  // Another node asking for it is queued behind the first.
  std::string before = Now();
  r = Run({"LINK", "20", "-aFOO.BAR"});
  std::string after = Now();
  EXPECT_EQ(r.out, Shown("FOO.BAR  ........  Requested from 2:50/99.0\n"));
  std::string written = File("tolm.que");
  // The first entry's request never went out either: it says so once the queue is written.
  const std::string marked = "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03 unsent\n";
  ASSERT_EQ(written.compare(0, marked.size(), marked), 0);
  ExpectQueue(written.substr(marked.size()), "2:50/20.0 2:50/99.0 FOO.BAR ", before, after);
  // Queued at that uplink already, the tag is not asked again: nothing for the request log.
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
}

TEST_F(LinkRunTest, PatternTagsAreNeverQueuedOrAskedOfAnUplink) {
  RunResult r = Run({"LINK", "10", "-aNEW.*,NEW.?X"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("NEW.*  ..........  Unknown\n"
                         "NEW.?X  .........  Unknown\n"));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
}

TEST_F(LinkRunTest, UnlinkByAreaList) {
  const std::string odd = "garbage line\n\n2:50/20.0 2:50/99.0 BAZ.QUX 01-Feb-95@01:02:03 x\r\n";
  WriteFile(dir_.File("tolm.que"), odd);
  RunResult r = Run({"UNLINK", "2:50/10", "-acomp.os,ECHO.B,FOO.BAR,LOCAL.C"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("comp.os  ........  Unlinked\n"
                         "ECHO.B  .........  Already unlinked\n"
                         "FOO.BAR  ........  Unknown\n"
                         "LOCAL.C  ........  Link denied\n"));
  EXPECT_EQ(File("tolm.que"), odd);
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
}

TEST_F(LinkRunTest, UnfitTagsAreNeverQueued) {
  // The prefix mask "NEW." would admit each of them.
  RunResult r = Run({"LINK", "10", "-aNEW.\"X,NEW.\x7f,NEW.\x01"});
  EXPECT_EQ(r.exitCode, 0);
  // The console shows their control bytes as '?'.
  EXPECT_EQ(r.out, Shown("NEW.\"X  .........  Unknown\n"
                         "NEW.?  ..........  Unknown\n"
                         "NEW.?  ..........  Unknown\n"));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
}

TEST_F(LinkRunTest, MissingAreaListIsNamedEachTimeItIsConsulted) {
  std::string cfg = File("tolm.cfg");
  cfg.replace(cfg.find("!uplink.lst"), 11, "!gone.lst");
  WriteFile(dir_.File("tolm.cfg"), cfg);
  RunResult r = Run({"LINK", "10", "-aFOO.BAR,BAZ.QUX"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("FOO.BAR  ........  Unknown\n"
                         "BAZ.QUX  ........  Unknown\n",
                         "fail open gone.lst\nfail open gone.lst\n"));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
}

TEST_F(LinkRunTest, LinkAndUnlinkByGroups) {
  RunResult r = Run({"LINK", "10", "-g*"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("ECHO.B  .........  Linked\n"
                         "LONGEST.AREA.TAG   Linked\n"));

  r = RunFresh({"LINK", "10", "-gbc", "-aFOO.BAR"});
  EXPECT_EQ(r.out, Shown("ECHO.B  .........  Linked\n"));

  // A -g without letters leaves the -a list in charge.
  r = RunFresh({"LINK", "10", "-g123", "-aLOCAL.C"});
  EXPECT_EQ(r.out, Shown("LOCAL.C  ........  Link denied\n"));

  r = RunFresh({"UNLINK", "10", "-gAB"});
  EXPECT_EQ(r.out, Shown("COMP.OS  ........  Unlinked\n"
                         "ECHO.B  .........  Unlinked\n"));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
}

TEST_F(LinkRunTest, PassiveAndActive) {
  RunResult r = Run({"PASSIVE", "10"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("COMP.OS  ........  Passive\n"));

  r = RunFresh({"PASSIVE", "10", "-g123"});
  EXPECT_EQ(r.out, Shown("COMP.OS  ........  Passive\n"));

  r = RunFresh({"ACTIVE", "10"});
  EXPECT_EQ(r.out, Shown("ECHO.B  .........  Linked\n"));

  r = RunFresh({"ACTIVE", "10", "-gA"});
  EXPECT_EQ(r.out, Shown(""));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
}

// Slips of the command line are named instead of doing nothing quietly.
TEST_F(LinkRunTest, NothingToLinkAndClosedGroupsAreNamed) {
  for (const char* word : {"LINK", "UNLINK"}) {
    SCOPED_TRACE(word);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{word, "10"}, {word, "10", "-a"}, {word, "10", "-a,,"}}) {
      RunResult r = RunFresh(args);
      EXPECT_EQ(r.exitCode, 9);
      EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\n");
      EXPECT_EQ(r.err, std::string("ERROR: nothing to ") + (word[0] == 'L' ? "link" : "unlink") +
                           ": give -a or -g\n");
    }
  }
  // The node has groups A and B: C and D do nothing for it, and it is told; the rest is done.
  RunResult r = RunFresh({"LINK", "10", "-gBCD"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Shown("ECHO.B  .........  Linked\n"));
  EXPECT_EQ(r.err, " * Groups CD are not open to 2:50/10.0: left out\n");
  r = RunFresh({"PASSIVE", "10", "-g*"});
  EXPECT_EQ(r.err, "");
}

TEST_F(LinkRunTest, UndefinedNodeEndsBeforeTheQueue) {
  const std::string odd = "short\n";
  WriteFile(dir_.File("tolm.que"), odd);
  RunResult r = Run({"LINK", "2:50/77", "-aFOO.BAR"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\n");
  EXPECT_EQ(r.err, " - Node 2:50/77.0 is undefined\n");
  EXPECT_EQ(File("tolm.que"), odd);
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
}

}  // namespace
}  // namespace tolm::test
