// A journal whose steps fail in every run that finishes it: each attempt is counted before it
// begins, the journal is given up after the bound and named in the log, and later runs carry
// out new requests. Memory that runs out ends a run with exit code 9 instead of an abort.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/squish_writer.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

const char kMainConfig[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "RescanByRobot Yes\n"
    "Node 2:50/10 secret A +R \"Joe Sysop\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B A \"A *.MSG area\"\n";

const char kSquishConfig[] =
    "Outbound outbound\n"
    "EchoArea COMP.OS msg/compos -$ 2:50/20\n"
    "EchoArea ECHO.B msg/echob 2:50/20\n";

const char kWhen[] = "2026-12-26 12:00:00";

class JournalRetryTest : public ::testing::Test, protected HubDir {
 protected:
  JournalRetryTest() {
    WriteFile(dir_.File("tolm.cfg"), kMainConfig);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netfile/.keep"), "");
    WriteFile(dir_.File("outbound/.keep"), "");
    mkdir(dir_.File("netmail").c_str(), 0755);
    SquishWriter writer;
    for (int n = 1; n <= 3; ++n) {
      SquishMessage m;
      m.subject = "Squish " + std::to_string(n);
      m.text = "Text " + std::to_string(n) + "\rSEEN-BY: 50/20\r";
      m.arrivedDate = DosDateWord(2026, 12, 20 + n);
      writer.Add(m);
    }
    fs::create_directories(dir_.File("msg"));
    writer.WriteFiles(dir_.File("msg/compos"));
    TestMsg m;
    m.fromName = "Bob";
    m.toName = "All";
    m.subject = "Msg 1";
    m.dateTime = "21 Dec 26  09:00:00";
    m.text = "Body\rSEEN-BY: 50/20\r";
    WriteFile(dir_.File("msg/echob/1.msg"), EncodeMsg(m));
  }

  void Request(const std::string& name, const std::string& text) {
    Put(name, RequestMsg({.net = 50,
                          .node = 10,
                          .from = "Joe Sysop",
                          .subject = "secret",
                          .dateTime = "24 Dec 26  10:00:00",
                          .text = text}));
  }

  // A run killed as the journal hands its rescans to the pending rescans: in its rescan step.
  RunResult KilledInTheRescan() {
    std::vector<std::string> env = FakeTimeEnv(kWhen);
    env.push_back("TOLM_KILL_BEFORE=tolm.rsq");
    return RunTolm(dir_.path(), {"SCAN"}, env);
  }

  // The subjects of every packet the node's flow file names, in its order.
  std::vector<std::string> SentSubjects() {
    std::vector<std::string> subjects;
    if (!Exists("outbound/0032000a.flo")) return subjects;
    const std::string flow = File("outbound/0032000a.flo");
    for (size_t pos = 0; pos < flow.size();) {
      const size_t end = flow.find('\n', pos);
      TestPacket packet;
      // The flow file names the packet by its absolute path.
      EXPECT_TRUE(DecodePacket(ReadFile(flow.substr(pos + 1, end - pos - 1)), packet));
      for (const TestPackedMsg& msg : packet.messages) subjects.push_back(msg.subject);
      pos = end + 1;
    }
    return subjects;
  }
};

// Each run that finishes the journal dies in its rescan. Promise: three runs retry it (each
// counted before it begins), the fourth gives it up with level-0 lines naming the journal and
// its rescan, keeps it aside, and carries out the new request as any run would.
TEST_F(JournalRetryTest, AJournalThatFailsEveryTimeIsGivenUpAfterThreeRuns) {
  Request("1.msg", "#COMP.OS\r");
  EXPECT_EQ(KilledInTheRescan().exitCode, -1);
  ASSERT_TRUE(Exists("tolm.jnl"));
  EXPECT_FALSE(Exists("tolm.jnl.try"));  // the run that wrote it is no retry
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(KilledInTheRescan().exitCode, -1);
    ASSERT_TRUE(Exists("tolm.jnl"));
    EXPECT_EQ(File("tolm.jnl.try"), std::to_string(attempt) + "\n");
  }
  Request("5.msg", "#ECHO.B\r");
  RunResult r = RunAt(kWhen, {"SCAN"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" * tolm.jnl dropped: 3 runs began to finish it and none ended; kept as "
                     "tolm.jnl.bad\n * Rescan of COMP.OS for 2:50/10.0 dropped with tolm.jnl: not "
                     "carried out\n"),
            std::string::npos)
      << log;
  EXPECT_NE(r.err.find(" * tolm.jnl dropped"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("tolm.jnl"));
  EXPECT_FALSE(Exists("tolm.jnl.try"));
  EXPECT_NE(File("tolm.jnl.bad").find("robot-rescan COMP.OS"), std::string::npos);
  EXPECT_EQ(SentSubjects(), (std::vector<std::string>{"Msg 1"}));
  EXPECT_TRUE(Received("5.msg"));
  EXPECT_EQ(Body(Netmail("6.msg")), Receipt({"ECHO.B    %RESCAN Accepted"}));

  // The next run has nothing left of it.
  RunResult next = RunAt(kWhen, {"SCAN"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(File("tolm.log").find("dropped", log.size()), std::string::npos);
}

// The pending rescans' sending dies in every run (killed at the node's busy file). Promise: the
// run's own work is done each time; three runs try the sending (each counted before it
// begins, the run that accepted the rescan among them), the fourth sets tolm.rsq aside with a
// level-0 line and sends a new rescan.
TEST_F(JournalRetryTest, PendingRescansThatEndEveryRunAreGivenUpAfterThreeRuns) {
  std::vector<std::string> env = FakeTimeEnv(kWhen);
  env.push_back("TOLM_KILL_BEFORE=.bsy");
  Request("1.msg", "#COMP.OS\r");
  EXPECT_EQ(RunTolm(dir_.path(), {"SCAN"}, env).exitCode, -1);
  EXPECT_TRUE(Received("1.msg"));
  ASSERT_TRUE(Exists("tolm.rsq"));
  EXPECT_EQ(File("tolm.rsq.try"), "1\n");
  for (int attempt = 2; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    Request(std::to_string(attempt + 1) + ".msg", "%QUERY\r");
    EXPECT_EQ(RunTolm(dir_.path(), {"SCAN"}, env).exitCode, -1);
    EXPECT_TRUE(Received(std::to_string(attempt + 1) + ".msg"));
    EXPECT_EQ(File("tolm.rsq.try"), std::to_string(attempt) + "\n");
  }
  Request("20.msg", "#ECHO.B\r");
  RunResult r = RunAt(kWhen, {"SCAN"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(File("tolm.log").find(" * tolm.rsq dropped: 3 runs began to send its rescans and "
                                  "none ended; kept as tolm.rsq.bad\n"),
            std::string::npos)
      << File("tolm.log");
  EXPECT_NE(File("tolm.rsq.bad").find("COMP.OS"), std::string::npos);
  EXPECT_FALSE(Exists("tolm.rsq.try"));
  EXPECT_FALSE(Exists("tolm.rsq"));
  EXPECT_EQ(SentSubjects(), (std::vector<std::string>{"Msg 1"}));
}

// A journal that a retry finishes leaves no count behind, and its rescan packet gives the run
// the exit code of a packet written.
TEST_F(JournalRetryTest, AJournalFinishedOnARetryLeavesNoCountAndItsPacketCounts) {
  Request("1.msg", "#COMP.OS R=2\r");
  EXPECT_EQ(KilledInTheRescan().exitCode, -1);
  EXPECT_EQ(KilledInTheRescan().exitCode, -1);
  EXPECT_EQ(File("tolm.jnl.try"), "1\n");
  RunResult r = RunAt(kWhen, {"SCAN"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_FALSE(Exists("tolm.jnl"));
  EXPECT_FALSE(Exists("tolm.jnl.try"));
  EXPECT_EQ(SentSubjects(), (std::vector<std::string>{"Squish 2", "Squish 3"}));
  EXPECT_EQ(File("tolm.log").find("dropped"), std::string::npos);
}

// Memory runs out while the journal is read (the address space is bounded below what it
// takes). Promise: each such run ends with exit code 9 and a level-0 line, never an abort; the
// fourth run gives the journal up without reading it and answers the request.
TEST_F(JournalRetryTest, MemoryThatRunsOutEndsTheRunWithNineAndTheJournalIsGivenUp) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the bound allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the bound allows";
#endif
#endif
  // A journal of 200 MB that takes no room on the disk: zeros behind a heading.
  WriteFile(dir_.File("tolm.jnl"), "tolm journal 1\n");
  fs::resize_file(dir_.File("tolm.jnl"), 200 << 20);
  Request("1.msg", "#ECHO.B\r");
  const RunLimits limits{.addressSpaceLimit = 96L << 20};
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    RunResult r = RunTolmLimited(dir_.path(), {"SCAN"}, limits);
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_NE(r.err.find("ERROR: out of memory: the run stops here\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(File("tolm.jnl.try"), std::to_string(attempt) + "\n");
    EXPECT_FALSE(Received("1.msg"));
  }
  RunResult r = RunTolmLimited(dir_.path(), {"SCAN"}, limits);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find(" * tolm.jnl dropped: 3 runs began to finish it and none ended"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Received("1.msg"));
  EXPECT_EQ(SentSubjects(), (std::vector<std::string>{"Msg 1"}));
  // Too large to be read again, the journal set aside names no rescan.
  EXPECT_EQ(File("tolm.log").find("dropped with"), std::string::npos);
}

}  // namespace
}  // namespace tolm::test
