// The work one request or one run may make, whatever a node sends: one report of each kind per
// request, a bounded number of command lines, of areas created in a run and of queue entries
// per node; and a receipt that says when a report was not sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// Node 2:50/10 (groups A and B) is a downlink; 2:50/99 is the uplink for every tag that
// begins with NEW. and may create areas.
const char kMainConfig[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 secret AB \"Joe Sysop\"\n"
    "Node 2:50/99 uppw AB\n"
    "Uplink 2:50/99 NEW.\n"
    "AutoCreate 2:50/99 A NEW. -$ msgbase CRC \"\" \"\"\n"
    "AutoCreate 2:50/99.1 A NEW. -$ msgbase CRC \"\" \"\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\"\n";

const char kSquishConfig[] =
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.OS msgbase/compos -$\n"
    "EchoArea ECHO.B msgbase/echob -$\n";

TestMsg Request(std::uint16_t node, const std::string& subject, const std::string& text) {
  return RequestMsg({.net = 50, .node = node, .from = "Joe Sysop", .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

class BoundsTest : public ::testing::Test, protected HubDir {
 protected:
  BoundsTest() {
    Configure("");
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netfile/.keep"), "");
    WriteFile(dir_.File("tolm.use"), "How to use this robot.\n");
    mkdir(dir_.File("netmail").c_str(), 0755);
    fs::create_directories(dir_.File("msgbase"));
    fs::create_directories(dir_.File("bad"));
  }

  void Configure(const std::string& extra) {
    extra_ = extra;
    WriteFile(dir_.File("tolm.cfg"), extra + kMainConfig);
  }

  RunResult Scan() { return RunAt("2026-12-24 10:00:00", {"SCAN"}); }

  // The lines that area creation appended to the main configuration.
  std::string CreatedLines() const {
    return File("tolm.cfg").substr(extra_.size() + std::string(kMainConfig).size());
  }

  // A BadArea message of the uplink's point 99.1.
  void BadMsg(int number, const std::string& tag) {
    TestMsg msg;
    msg.fromName = "Someone";
    msg.toName = "All";
    msg.subject = "Hello";
    msg.origNet = 50;
    msg.origNode = 99;
    msg.destNet = 50;
    msg.destNode = 1;
    msg.text = "\x01" "FMPT 1\rAREA:" + tag + "\rHello\r";
    WriteFile(dir_.File("bad/" + std::to_string(number) + ".msg"), EncodeMsg(msg));
  }

  // The subjects of the messages numbered first and on, up to the first number missing.
  std::vector<std::string> Subjects(int first) const {
    std::vector<std::string> subjects;
    for (int n = first; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      subjects.push_back(Netmail(n).subject);
    }
    return subjects;
  }

  // The file names in dir, sorted.
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.File(dir))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string extra_;
};

const char kReportSubject[] = "Remote request operation report";

TEST_F(BoundsTest, EachReportKindIsSentOncePerRequestSubjectSwitchesIncluded) {
  Put("1.msg", Request(10, "secret -L-l-?",
                       Repeated("%LIST\r", 3) + "%QUERY\r%LINKED\r%HELP\r%UNLINKED\r" +
                           "%UNLINKED\r%QUEUE\r%QUEUE\r%QUERY\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // List and help from the subject, then query, unlinked and queue: one of each kind.
  EXPECT_EQ(Subjects(2), (std::vector<std::string>{kReportSubject, kReportSubject, kReportSubject,
                                                    kReportSubject, kReportSubject,
                                                    "Recipe of Request"}));
  EXPECT_EQ(Body(Netmail(7)), Receipt({"%LIST  .  Report Created",
                                       "%LIST  .  Duplicate",
                                       "%HELP  .  Report Created",
                                       "%LIST  .  Duplicate",
                                       "%LIST  .  Duplicate",
                                       "%LIST  .  Duplicate",
                                       "%QUERY    Report Created",
                                       "%LINKED   Duplicate",
                                       "%HELP  .  Duplicate",
                                       "%UNLINKED   Report Created",
                                       "%UNLINKED   Duplicate",
                                       "%QUEUE    Report Created",
                                       "%QUEUE    Duplicate",
                                       "%QUERY    Duplicate"}));
  // Each request starts afresh.
  Put("10.msg", Request(10, "secret", "%LIST\r%LIST\r"));
  r = Scan();
  EXPECT_EQ(Subjects(11), (std::vector<std::string>{kReportSubject, "Recipe of Request"}));
  EXPECT_EQ(Body(Netmail(12)),
            Receipt({"%LIST  .  Report Created", "%LIST  .  Duplicate"}));
}

TEST_F(BoundsTest, AThousandListLinesMakeOneReportAndTheLinesBehindThemAreNotRead) {
  Configure("MaxMsgPart 100000\n");  // the receipt in one message
  // Blank lines and kludges count for nothing; the 1001st line is not carried out.
  Put("1.msg", Request(10, "secret",
                       "\r   \r\x01PID: x\r" + Repeated("%LIST\r\r", 1000) +
                           "+ECHO.B\r#COMP.OS\r--- tear\r+COMP.OS\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Subjects(2), (std::vector<std::string>{kReportSubject, "Recipe of Request"}));
  std::vector<std::string> lines{"%LIST  .  Report Created"};
  lines.insert(lines.end(), 999, "%LIST  .  Duplicate");
  lines.push_back("... 2 more lines not read (limit 1000)");
  EXPECT_EQ(Body(Netmail(3)), Receipt(lines));
  EXPECT_EQ(File("Squish.cfg"), kSquishConfig);  // ECHO.B was not linked
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" * Request of 2:50/10.0: 2 more lines not read (RequestLines 1000)\n"
                     " + ... 2 more lines not read (limit 1000)\n"),
            std::string::npos)
      << log;
}

TEST_F(BoundsTest, RequestLinesBoundsTheLinesCarriedOutAndQuoted) {
  Configure("RequestLines 2\nQuoteOriginal\n");
  Put("1.msg", Request(10, "secret -Q", "+ECHO.B\r\r-COMP.OS\r+COMP.OS\r"));
  Put("2.msg", Request(10, "secret", "+COMP.OS\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Body(Netmail(4)), Receipt({"%QUERY    Report Created",
                                       "ECHO.B    Linked",
                                       "COMP.OS   Already unlinked",
                                       "... 1 more line not read (limit 2)",
                                       "",
                                       " ---- Original message follows ----",
                                       "+ECHO.B",
                                       "-COMP.OS",
                                       " ---- End of original message ----"}));
  // A request within the limit is answered whole.
  EXPECT_EQ(Body(Netmail(5)), Receipt({"COMP.OS   Linked",
                                       "",
                                       " ---- Original message follows ----",
                                       "+COMP.OS",
                                       " ---- End of original message ----"}));
}

TEST_F(BoundsTest, AReportThatIsNotSentSaysSoInTheReceipt) {
  fs::remove(dir_.File("tolm.use"));
  // The work file of the lists cannot be made: a directory stands in its place.
  fs::create_directories(dir_.File("response.tmp"));
  Put("1.msg", Request(10, "secret -U", "%HELP\r%LIST\r%QUEUE\r%HELP\r+ECHO.B\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Subjects(2), (std::vector<std::string>{"Recipe of Request"}));
  EXPECT_EQ(Body(Netmail(2)), Receipt({"%UNLINKED   Report Failed",
                                       "%HELP  .  Report Failed",
                                       "%LIST  .  Report Failed",
                                       "%QUEUE    Report Failed",
                                       "%HELP  .  Duplicate",
                                       "ECHO.B    Linked"}));
  EXPECT_EQ(Undated(File("tolm.log")),
            "\nRequest DATE by Joe Sysop at 2:50/10.0\n"
            " + Password accepted for 2:50/10.0\n"
            "fail(create) response.tmp\n"
            " + %UNLINKED   Report Failed\n"
            " + Help request\n"
            "fido: fail(open) tolm.use\n"
            " + %HELP  .  Report Failed\n"
            "fail(create) response.tmp\n"
            " + %LIST  .  Report Failed\n"
            "fail(create) response.tmp\n"
            " + %QUEUE    Report Failed\n"
            " + %HELP  .  Duplicate\n"
            " + ECHO.B    Linked\n"
            " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
            " + netmail/1.msg (Rcv)\n");
}

TEST_F(BoundsTest, QueueLimitStopsTheRequestsOfOneNodeAtItsOpenEntries) {
  Configure("QueueLimit 2\n");
  WriteFile(dir_.File("tolm.que"), "2:50/10.0 2:50/99.0 NEW.OLD 05-Jan-25@14:03:07\n"
                                   "2:50/20.0 2:50/99.0 NEW.ELSE 05-Jan-25@14:03:07\n");
  Put("1.msg", Request(10, "secret", "+NEW.A\r+NEW.B\r+NEW.C\r+NEW.OLD\r+NEW.A\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Body(Netmail(2)), Receipt({"NEW.A  .  Requested from 2:50/99.0",
                                       "NEW.B  .  Not queued: limit of 2 requests",
                                       "NEW.C  .  Not queued: limit of 2 requests",
                                       "NEW.OLD   Request exist at 2:50/99.0",
                                       "NEW.A  .  Request exist at 2:50/99.0"}));
  // The uplink is asked once for what was queued now, and not again for what waits there.
  EXPECT_EQ(Body(Netmail(3)), (std::vector<std::string>{"", "NEW.A", "", kTearLine}));
  EXPECT_EQ(File("tolm.que"), "2:50/10.0 2:50/99.0 NEW.OLD 05-Jan-25@14:03:07\n"
                              "2:50/20.0 2:50/99.0 NEW.ELSE 05-Jan-25@14:03:07\n"
                              "2:50/10.0 2:50/99.0 NEW.A 24-Dec-26@10:00:00\n");
  const std::string log = File("tolm.log");
  const std::string limitLine =
      " * QueueLimit of 2 requests reached for 2:50/10.0: no more are queued\n";
  ASSERT_NE(log.find(limitLine), std::string::npos) << log;
  EXPECT_EQ(log.find(limitLine), log.rfind(limitLine));  // once per node and run
}

TEST_F(BoundsTest, AnAreaAskedAgainAndAgainIsOneLineOfTheUplinkRequest) {
  // A queued tag is no new entry, so QueueLimit never counts it: request after request of it
  // would each add a line to the hub's request to its uplink, sent under the hub's password.
  Configure("QueueLimit 2\n");
  WriteFile(dir_.File("tolm.que"), "2:50/10.0 2:50/99.0 NEW.OLD 05-Jan-25@14:03:07\n");
  Put("1.msg", Request(10, "secret", Repeated("+NEW.OLD\r", 300) + "+NEW.A\r+NEW.A\r"));
  Put("2.msg", Request(10, "secret", Repeated("+NEW.OLD\r", 300) + "+NEW.A\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // Each request keeps its answer, line for line.
  std::vector<std::string> lines(300, "NEW.OLD   Request exist at 2:50/99.0");
  lines.push_back("NEW.A  .  Requested from 2:50/99.0");
  lines.push_back("NEW.A  .  Request exist at 2:50/99.0");
  EXPECT_EQ(Body(Netmail(3)), Receipt(lines));
  // The uplink is asked once for the new area, whatever the number of lines behind it, and not
  // again for the one that waits there already.
  EXPECT_EQ(Body(Netmail(5)), (std::vector<std::string>{"", "NEW.A", "", kTearLine}));
  EXPECT_FALSE(Exists("netmail/6.msg"));
}

TEST_F(BoundsTest, ANodesRequestsBeyondTheBoundOfARunWaitForTheNext) {
  // Each request within its own bounds may still ask for every report: split over many small
  // messages, one request of a thousand %LIST lines would again make a thousand lists.
  Configure("NodeRequests 3\n");
  const int kRequestsPerNodeAndRun = 3;
  const int requests = kRequestsPerNodeAndRun + 2;
  for (int n = 1; n <= requests; ++n) {
    Put(std::to_string(n) + ".msg", Request(10, "secret", "%LIST\r"));
  }
  Put(std::to_string(requests + 1) + ".msg", Request(99, "uppw", "%LIST\r"));  // another node
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  auto received = [&] {
    int count = 0;
    for (int n = 1; n <= requests; ++n) count += Received(std::to_string(n) + ".msg") ? 1 : 0;
    return count;
  };
  EXPECT_EQ(received(), kRequestsPerNodeAndRun);
  EXPECT_TRUE(Received(std::to_string(requests + 1) + ".msg"));
  // A list and a receipt for each request carried out, nothing for the others.
  const int first = requests + 2;
  EXPECT_EQ(Subjects(first).size(), static_cast<size_t>(2 * (kRequestsPerNodeAndRun + 1)));
  const std::string waitLine =
      " * 3 requests of 2:50/10.0 carried out in this run: the others "
      "wait for the next\n";
  std::string log = File("tolm.log");
  ASSERT_NE(log.find(waitLine), std::string::npos) << log;
  EXPECT_EQ(log.find(waitLine), log.rfind(waitLine));  // once per node and run

  // The next run answers them, exactly as it would have.
  const int next = first + 2 * (kRequestsPerNodeAndRun + 1);
  r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(received(), requests);
  EXPECT_EQ(Subjects(next), (std::vector<std::string>{kReportSubject, "Recipe of Request",
                                                      kReportSubject, "Recipe of Request"}));
  EXPECT_EQ(Body(Netmail(next + 1)), Receipt({"%LIST  .  Report Created"}));
}

// A message base path that the tosser would cut at 63 bytes is refused as the %CREATE line is
// read: "Denied", never "Accepted" for an area the save then leaves out.
TEST_F(BoundsTest, CreateWhoseBasePathTheTosserCannotReadIsDenied) {
  const std::string base = "msgbase/" + std::string(48, 'x');  // and "/" and 8 digits: 65 bytes
  Configure("AutoCreate 2:50/99 A NEW.LONG -$ " + base + " CRC \"\" \"\"\n");
  Put("1.msg", Request(99, "uppw", "%CREATE NEW.LONG.ECHO\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Body(Netmail(2)), Receipt({"NEW.LONG.ECHO   %CREATE Denied"}));
  EXPECT_EQ(CreatedLines(), "");
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" * AREA NEW.LONG.ECHO not created: the tosser reads no message base path "
                     "of 64 bytes or more (" +
                     base + "/509867e0)\n"),  // the tag's CRC-32
            std::string::npos)
      << log;
}

TEST_F(BoundsTest, CreateLimitLeavesTheRestPendingForTheNextRun) {
  Configure("CreateLimit 2\n");
  Put("1.msg", Request(99, "uppw", "%CREATE NEW.ONE\r"));
  BadMsg(1, "NEW.TWO");
  BadMsg(2, "NEW.ONE");  // pending already: no further creation
  BadMsg(3, "NEW.THREE");
  BadMsg(4, "NEW.FOUR");
  RunResult r = RunTolm(dir_.path(), {"AUTOCREATE"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Body(Netmail(2)), Receipt({"NEW.ONE   %CREATE Accepted"}));
  // The messages stay, those of the areas not created for the next run.
  EXPECT_EQ(Names("bad"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(CreatedLines(), "EchoArea NEW.ONE\t\t\tA\t\"\"\n"
                            "EchoArea NEW.TWO\t\t\tA\t\"\"\n");
  const std::string limitLine =
      " * CreateLimit of 2 areas reached: further areas wait for the next run\n";
  std::string log = File("tolm.log");
  ASSERT_NE(log.find(limitLine), std::string::npos) << log;
  EXPECT_EQ(log.find(limitLine), log.rfind(limitLine));  // once per run

  // A %CREATE beyond the limit is denied; the BadArea messages wait on.
  Put("5.msg", Request(99, "uppw",
                       "%CREATE NEW.FIVE\r%CREATE NEW.SIX\r%CREATE NEW.SEVEN\r%CREATE NEW.FIVE\r"));
  r = RunTolm(dir_.path(), {"AUTOCREATE"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Body(Netmail(6)), Receipt({"NEW.FIVE   %CREATE Accepted", "NEW.SIX   %CREATE Accepted",
                                       "NEW.SEVEN   %CREATE Denied", "NEW.FIVE   %CREATE Accepted"}));
  EXPECT_EQ(Names("bad"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));

  r = RunTolm(dir_.path(), {"AUTOCREATE"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Names("bad"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(CreatedLines(), "EchoArea NEW.ONE\t\t\tA\t\"\"\n"
                            "EchoArea NEW.TWO\t\t\tA\t\"\"\n"
                            "EchoArea NEW.FIVE\t\t\tA\t\"\"\n"
                            "EchoArea NEW.SIX\t\t\tA\t\"\"\n"
                            "EchoArea NEW.THREE\t\t\tA\t\"\"\n"
                            "EchoArea NEW.FOUR\t\t\tA\t\"\"\n");
  // Logged in the first two runs, not in the third.
  log = File("tolm.log");
  size_t times = 0;
  for (size_t at = log.find(limitLine); at != std::string::npos; at = log.find(limitLine, at + 1)) {
    ++times;
  }
  EXPECT_EQ(times, 2u) << log;
}

}  // namespace
}  // namespace tolm::test
