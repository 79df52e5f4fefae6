// Queue ageing in whole runs at a fixed time: the queue file, the requests to the next uplink,
// the logs, the drop notice, the queue report, the checker and the dry run; and runs without
// the keyword, which leave an old queue as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/expected_output.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// The ages follow from this time: 01-Nov-26 is 51 days back, 02-Nov-26 is 50 and 20-Dec-26 is 2,
// so a limit of 30 days parts the old entries from the new one.
const char kWhen[] = "2026-12-22 03:04:05";  // 22-Dec-26@03:04:05 in the queue's form
// Kept apart from the scanning lines because a CHECK run prints these and not the others.
const char kReading[] = "reading tolm.cfg ...\nreading Squish.cfg ...\n";
const char kScanning[] = "Scanning netmail ...\nScanning done ...\n";

// Ann and Bob are downlinks; 2:201/5 is asked first for every tag, 2:201/6 carries COMP.
const char kMainConfig[] =
    "Address 2:201/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:201/100 AnnSecret A \"Ann Node\"\n"
    "Node 2:201/200 BobSecret A\n"
    "Node 2:201/5 FirstSecret A\n"
    "Node 2:201/6 SecondSecret A\n"
    "Uplink 2:201/5 *\n"
    "Uplink 2:201/6 COMP.\n"
    "EchoArea LOCAL.ECHO A \"Local\"\n";

// Both COMP.OS requests have waited over 30 days at the first uplink, COMP.LANG as long at the
// last one; COMP.NEW is two days old.
const char kQueue[] =
    "2:201/100.0 2:201/5.0 COMP.OS 01-Nov-26@00:00:00\n"
    "2:201/200.0 2:201/5.0 COMP.OS 02-Nov-26@00:00:00\n"
    "2:201/100.0 2:201/6.0 COMP.LANG 01-Nov-26@00:00:00\n"
    "2:201/200.0 2:201/5.0 COMP.NEW 20-Dec-26@00:00:00\n";

class AgeingE2eTest : public ::testing::Test, protected HubDir {
 protected:
  void SetUp() override {
    // The ages depend on the clock, so without the library that fakes it the expected texts could
    // not hold. A skip in SetUp also keeps the test body from running.
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    Configure(true);
    WriteFile(dir_.File("Squish.cfg"), "EchoArea LOCAL.ECHO /msg/local\n");
    WriteFile(dir_.File("tolm.que"), kQueue);
    WriteFile(dir_.File("netfile/.keep"), "");
    mkdir(dir_.File("netmail").c_str(), 0755);
  }

  void Configure(bool ageing) {
    WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + (ageing ? "QueueDays 30\n" : ""));
    WriteFile(dir_.File("tolm.use"), "Help\n");
  }

  // Ann asks for her queue report.
  void PutQueueRequest() {
    // The subject has to be the password from Ann's Node line, or the request would not be
    // accepted; the command itself stands in the text.
    Put("1.msg", RequestMsg({.net = 201, .node = 100, .from = "Ann Node", .subject = "AnnSecret",
                             .dateTime = "22 Dec 26  03:00:00", .text = "%QUEUE\r"}));
  }

  RunResult Run(const std::vector<std::string>& args) { return RunAt(kWhen, args); }
};

TEST_F(AgeingE2eTest, AgedEntriesAreAskedOfTheNextUplinkOrDroppedWithANotice) {
  RunResult r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kScanning + "exit code = 1\n");
  const std::string drop =
      " * Queue COMP.LANG of 2:201/100.0 dropped: no uplink supplied it in 30 days\n";
  EXPECT_EQ(r.err, drop);
  EXPECT_EQ(File("tolm.que"),
            "2:201/100.0 2:201/6.0 COMP.OS 22-Dec-26@03:04:05\n"
            "2:201/200.0 2:201/6.0 COMP.OS 22-Dec-26@03:04:05\n"
            "2:201/200.0 2:201/5.0 COMP.NEW 20-Dec-26@00:00:00\n");
  const std::string pad(48 - 7, ' ');
  // The uplink asked last for the dropped COMP.LANG stops sending it.
  EXPECT_EQ(File("tolm-upl.log"),
            "+comp.os" + pad + "2:201/6.0\n" + "-comp.lang" + std::string(48 - 9, ' ') +
                "2:201/6.0\n");
  EXPECT_EQ(File("tolm-req.log"), "comp.os" + pad + "2:201/6.0\n");  // the one request sent
  EXPECT_EQ(File("tolm.log"),
            " + Queue COMP.OS of 2:201/100.0 moved from 2:201/5.0 to 2:201/6.0 after 51 days\n"
            " + Queue COMP.OS of 2:201/200.0 moved from 2:201/5.0 to 2:201/6.0 after 50 days\n" +
                drop +
                " + Auto link COMP.OS\n"
                " + Auto unlink COMP.LANG\n"
                " - Sent netmail/2.msg to Quorbel (2:201/6.0)\n"
                " + Dropped request response\n"
                " - Sent netmail/3.msg to Sysop (2:201/100.0)\n");

  // One request for the tag both nodes wait for, in the form of any request to an uplink.
  TestMsg request = Netmail(2);
  EXPECT_EQ(request.fromName, "AutoLinkRequest");
  EXPECT_EQ(request.toName, "Quorbel");
  EXPECT_EQ(request.subject, "SecondSecret");
  EXPECT_EQ(request.destNode, 6);
  EXPECT_EQ(MsgLines(request.text), BodyOf({"COMP.OS", "-COMP.LANG"}));

  TestMsg notice = Netmail(3);
  EXPECT_EQ(notice.fromName, "Quorbel");
  EXPECT_EQ(notice.toName, "Sysop");
  EXPECT_EQ(notice.subject, "Area request dropped");
  EXPECT_EQ(notice.dateTime, "22 Dec 26  03:04:05");
  EXPECT_EQ(notice.origNet, 201);
  EXPECT_EQ(notice.origNode, 1);
  EXPECT_EQ(notice.destNet, 201);
  EXPECT_EQ(notice.destNode, 100);
  EXPECT_EQ(notice.attribute, 0x0001);
  EXPECT_EQ(MsgLines(notice.text),
            BodyOf({"No uplink of 2:201/1.0 supplied these areas within 30 days;",
                    "your requests for them were dropped:", "",
                    " COMP.LANG, requested 01-Nov-26@00:00:00; unlinked at uplink 2:201/6.0"}));
  EXPECT_FALSE(FileExists(dir_.File("netmail/4.msg")));

  // The next run finds nothing old enough and changes nothing.
  std::map<std::string, std::string> before = Snapshot();
  r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> after = Snapshot();
  after.erase("tolm.log");
  before.erase("tolm.log");
  EXPECT_EQ(after, before);
}

// The entries are aged before the request is answered, so the report shows COMP.OS at its new
// uplink with 0 days. COMP.LANG is still listed with its 51 days, although the same run drops it
// and says so in 5.msg.
TEST_F(AgeingE2eTest, AQueueReportOfTheSameRunSeesTheMovesAndTheWaits) {
  PutQueueRequest();
  RunResult r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 1);
  // The request's replies come first; the uplink request and the notice follow the save.
  TestMsg report = Netmail(2);
  EXPECT_EQ(report.subject, "Remote request operation report");
  EXPECT_EQ(MsgLines(report.text),
            BodyOf({"List of all queue areas for node 2:201/100.0",
                    "--------------------------------------------",
                    "COMP.OS at 2:201/6.0 - 22-Dec-26@03:04:05 (0 days)",
                    "COMP.LANG at 2:201/6.0 - 01-Nov-26@00:00:00 (51 days)"}));
  // The message in between, 3.msg, is not looked at here; the numbers show that the uplink request
  // and the notice come after the replies.
  EXPECT_EQ(Netmail(4).subject, "SecondSecret");
  EXPECT_EQ(Netmail(5).subject, "Area request dropped");
}

TEST_F(AgeingE2eTest, AMoveWhoseRequestCannotBeWrittenIsPutBack) {
  // No work file can be made, so no request netmail can be either.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("response.tmp")));
  RunResult r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 0);
  // The drop whose unlink could not go out either is put back too, without a notice: the next
  // run drops it and asks the unlink again.
  EXPECT_EQ(r.err,
            " * Queue COMP.LANG of 2:201/100.0 dropped: no uplink supplied it in 30 days\n"
            " * Unlink request to 2:201/6.0 not sent: 1 dropped queue entries kept, dropped "
            "again next run\n"
            " * Request to 2:201/6.0 not sent: 2 queue entries stay where they were, asked "
            "again next run\n");
  EXPECT_EQ(File("tolm.que"), kQueue);
  EXPECT_FALSE(FileExists(dir_.File("tolm-upl.log")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));  // nothing went out
}

TEST_F(AgeingE2eTest, AnUplinkWithoutANodeLineIsPassedOver) {
  // 2:201/8 admits COMP.OS too, but no request could reach it: the entries go on to 2:201/6.
  std::string config = std::string(kMainConfig) + "QueueDays 30\n";
  // A replace of length 0 inserts: the new line lands in front of the one for 2:201/6, which makes
  // 2:201/8 the next in order after 2:201/5.
  config.replace(config.find("Uplink 2:201/6"), 0, "Uplink 2:201/8 COMP.OS\n");
  WriteFile(dir_.File("tolm.cfg"), config);
  RunResult r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(File("tolm.que"),
            "2:201/100.0 2:201/6.0 COMP.OS 22-Dec-26@03:04:05\n"
            "2:201/200.0 2:201/6.0 COMP.OS 22-Dec-26@03:04:05\n"
            "2:201/200.0 2:201/5.0 COMP.NEW 20-Dec-26@00:00:00\n");
  // Passing over the uplink is silent; it must not be tried first and then reported as an error.
  EXPECT_EQ(r.err.find("UPLINK ERROR"), std::string::npos) << r.err;
  EXPECT_EQ(File("tolm-req.log"), "comp.os" + std::string(41, ' ') + "2:201/6.0\n");
}

TEST_F(AgeingE2eTest, WithoutTheKeywordOldEntriesStayAndTheReportIsAsBefore) {
  // Writes the configuration again without the last line, over the one from SetUp.
  Configure(false);
  PutQueueRequest();
  RunResult r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kScanning + "exit code = 1\n");
  const std::string request =
      "\nRequest 22 Dec 26  03:04:05 by Ann Node at 2:201/100.0\n"
      " + Password accepted for 2:201/100.0\n";
  EXPECT_EQ(r.err, request + " + %QUEUE  ...  Report Created\n");
  EXPECT_EQ(File("tolm.log"), request +
                                  " + Queue request\n"
                                  " - Sent netmail/2.msg to Ann Node (2:201/100.0)\n"
                                  " + %QUEUE  ...  Report Created\n"
                                  " - Sent netmail/3.msg to Ann Node (2:201/100.0)\n"
                                  " + netmail/1.msg (Rcv)\n");
  // Compared with the starting text as a whole: neither dates nor order may change, though three
  // entries are over 30 days old.
  EXPECT_EQ(File("tolm.que"), kQueue);
  EXPECT_FALSE(FileExists(dir_.File("tolm-upl.log")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
  // Without the keyword the lines end at the date; the count of days in brackets belongs to
  // ageing.
  EXPECT_EQ(MsgLines(Netmail(2).text), BodyOf({"List of all queue areas for node 2:201/100.0",
                                               "--------------------------------------------",
                                               "COMP.OS at 2:201/5.0 - 01-Nov-26@00:00:00",
                                               "COMP.LANG at 2:201/6.0 - 01-Nov-26@00:00:00"}));
  EXPECT_EQ(Netmail(3).subject, "Recipe of Request");
  EXPECT_FALSE(FileExists(dir_.File("netmail/4.msg")));

  // A command run without requests writes nothing but its log line either.
  std::map<std::string, std::string> before = Snapshot();
  r = Run({"LIST", "100"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> after = Snapshot();
  // Exactly one line is added to the log; with that proven, the log is taken out and the rest must
  // be equal.
  EXPECT_EQ(after["tolm.log"], before["tolm.log"] + " + List request\n");
  after.erase("tolm.log");
  before.erase("tolm.log");
  EXPECT_EQ(after, before);
}

TEST_F(AgeingE2eTest, DryRunChangesNothing) {
  std::map<std::string, std::string> before = Snapshot();
  RunResult r = Run({"SCAN", "-n"});
  // The exit code is that of the real run, though nothing is written.
  EXPECT_EQ(r.exitCode, 1);
  // The log is not taken out this time: a dry run must leave even tolm.log as it was.
  EXPECT_EQ(Snapshot(), before);
  // The output names the message the drop notice would become, 3.msg as in the real run, so the
  // numbers are counted on without the files existing.
  EXPECT_NE(r.out.find("netmail/3.msg"), std::string::npos) << r.out;
}

TEST_F(AgeingE2eTest, CheckerKnowsTheKeywordAndThatALaterUplinkIsAsked) {
  // Leaves just the entry that is two days old, so that the queue itself gives no finding.
  WriteFile(dir_.File("tolm.que"), "2:201/200.0 2:201/5.0 COMP.NEW 20-Dec-26@00:00:00\n");
  RunResult r = Run({"CHECK"});
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + "0 error(s), 0 warning(s)\nexit code = 0\n");
  // The first uplink admits every tag, so 2:201/6 can be reached only by entries that age and move
  // on. With the keyword gone it is never asked, and the warning turns the exit code from 0 to 4.
  Configure(false);
  r = Run({"CHECK"});
  EXPECT_EQ(r.out, std::string(kBanner) + kReading +
                       "tolm.cfg:11: warning: uplink 2:201/6.0 is never asked: the uplink at "
                       "line 10 admits every tag\n"
                       "0 error(s), 1 warning(s)\nexit code = 4\n");
}

}  // namespace
}  // namespace tolm::test
