// SCAN runs with the opt-in features a hub's nodes know from other robots: stamped logs, the
// sysop's notice of refused requests, %AVAIL and %FROM; and the same input without their
// keywords answered as it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

const char kBaseConfig[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 secret AB \"Joe Sysop\"\n"
    "Node 2:50/2 upwd A \"Up Link\"\n"
    "Uplink 2:50/2 *\n"
    "EchoArea ECHO.B B \"Group B\"\n";

const char kSquishConfig[] = "EchoArea ECHO.B /msg/echob -$\n";

TestMsg Request(const std::string& subject, const std::string& text, std::uint16_t node = 10,
                const std::string& from = "Joe Sysop") {
  return RequestMsg({.net = 50,
                     .node = node,
                     .from = from,
                     .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00",
                     .text = text});
}

class PeerFeaturesTest : public ::testing::Test, protected HubDir {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "faketime is not installed";
    mkdir(dir_.File("netmail").c_str(), 0755);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
  }
  void Configure(const std::string& extra) {
    WriteFile(dir_.File("tolm.cfg"), std::string(kBaseConfig) + extra);
    WriteFile(dir_.File("tolm.use"), "Help\n");
  }
  // Back to the state before the first run: no mail, logs, queue or guard state.
  void Reset() {
    std::filesystem::remove_all(dir_.File("netmail"));
    mkdir(dir_.File("netmail").c_str(), 0755);
    for (const char* name : {"tolm.log", "tolm-req.log", "tolm-upl.log", "tolm.que", "tolm.sta"}) {
      std::remove(dir_.File(name).c_str());
    }
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
  }
  // The messages netmail/1.msg on, in number order.
  std::vector<TestMsg> AllNetmail() const {
    std::vector<TestMsg> all;
    for (int n = 1; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) all.push_back(Netmail(n));
    return all;
  }
  RunResult ScanAt(const std::string& when, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"SCAN"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunAt(when, args);
  }
};

// One request that links an area and asks an uplink for another, with and without LogStamp.
TEST_F(PeerFeaturesTest, LogStampDatesEveryLineAndNamesTheRun) {
  const std::string request = "+ECHO.B\r+New.Area\r";
  const std::string unstamped =
      "\n"
      "Request 24 Dec 26  10:00:00 by Joe Sysop at 2:50/10.0\n"
      " + Password accepted for 2:50/10.0\n"
      " + ECHO.B   Linked\n"
      " + New.Area   Requested from 2:50/2.0\n"
      " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
      " + Auto link New.Area\n"
      " - Sent netmail/3.msg to Quorbel (2:50/2.0)\n"
      " + netmail/1.msg (Rcv)\n";
  {
    SCOPED_TRACE("without the keyword");
    Configure("");
    Put("1.msg", Request("secret", request));
    RunResult run = ScanAt("2026-12-24 10:00:00");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(File("tolm.log"), unstamped);
    EXPECT_EQ(File("tolm-req.log"), "new.area                                        2:50/2.0\n");
    EXPECT_EQ(File("tolm-upl.log"), "+new.area                                        2:50/2.0\n");
  }
  for (const char* name :
       {"tolm.log", "tolm-req.log", "tolm-upl.log", "tolm.que", "netmail/2.msg", "netmail/3.msg"}) {
    std::remove(dir_.File(name).c_str());
  }
  WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
  {
    SCOPED_TRACE("with LogStamp");
    Configure("LogStamp\n");
    Put("1.msg", Request("secret", request));
    // A control byte of the command line reaches the log as '?'.
    RunResult run = ScanAt("2026-12-24 10:00:00", {"-aX\x1b[2J"});
    EXPECT_EQ(run.exitCode, 1);
    std::string stamped;
    const std::string stamp = "24 Dec 26 10:00:00 ";
    stamped += stamp + " * Run of tolm SCAN -aX?[2J begins\n";
    for (size_t start = 0, end; start < unstamped.size(); start = end + 1) {
      end = unstamped.find('\n', start);
      if (end > start) stamped += stamp;
      stamped += unstamped.substr(start, end + 1 - start);
    }
    stamped += stamp + " * Run of tolm SCAN -aX?[2J ends with exit code 1\n";
    EXPECT_EQ(File("tolm.log"), stamped);
    // The request and uplink logs keep the tag as the node wrote it.
    EXPECT_EQ(File("tolm-req.log"),
              stamp + "New.Area                                        2:50/2.0\n");
    EXPECT_EQ(File("tolm-upl.log"),
              stamp + "+New.Area                                        2:50/2.0\n");
  }
}

// A form of the sysop's choice; the stamp also reaches runs that end before any command.
TEST_F(PeerFeaturesTest, LogStampFormAndRunsThatEndEarly) {
  Configure("LogStamp \"%Y-%m-%d %H:%M:%S|%x\"\n");
  RunResult run = RunAt("2026-12-24 10:00:00", {"LINK", "2:50/77"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(File("tolm.log"),
            "2026-12-24 10:00:00|%x  * Run of tolm LINK 2:50/77 begins\n"
            "2026-12-24 10:00:00|%x  - Node 2:50/77.0 is undefined\n"
            "2026-12-24 10:00:00|%x  * Run of tolm LINK 2:50/77 ends with exit code 0\n");
}

// A wrong password, a request during the lockout it causes, and an unknown node: one notice to
// the sysop, sent with the run's other mail and naming no password; without the keyword the
// same run writes the same mail but the notice.
TEST_F(PeerFeaturesTest, RefusalNoticeSummarisesTheRunsRefusalsForTheSysop) {
  auto putRequests = [this] {
    Put("1.msg", Request("guess1 -L", "+ECHO.B\r"));
    Put("2.msg", Request("guess2", "+ECHO.B\r"));
    Put("3.msg", Request("whatever", "+ECHO.B\r", 99, "Evil\x01One"));
    Put("4.msg", Request("secret", "+ECHO.B\r"));
  };
  Configure("PasswordTries 1\n");
  putRequests();
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  const std::vector<TestMsg> without = AllNetmail();
  const std::string logWithout = File("tolm.log");
  Reset();

  Configure("PasswordTries 1\nRefusalNotice 2:50/1 \"Hub Sysop\"\n");
  putRequests();
  RunResult run = ScanAt("2026-12-24 10:00:00");
  EXPECT_EQ(run.exitCode, 1);
  std::vector<TestMsg> with = AllNetmail();
  ASSERT_EQ(with.size(), without.size() + 1);
  const TestMsg notice = with.back();
  with.pop_back();
  for (size_t i = 0; i < with.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(with[i].text, without[i].text);
    EXPECT_EQ(with[i].subject, without[i].subject);
  }
  EXPECT_EQ(notice.toName, "Hub Sysop");
  EXPECT_EQ(notice.subject, "Refused requests");
  EXPECT_EQ(notice.destNode, 1);
  EXPECT_EQ(Body(notice), BodyOf({"Requests refused at 2:50/1.0:", "",
                                  "24 Dec 26  10:00:00  2:50/10.0  Joe Sysop: wrong password",
                                  "24 Dec 26  10:00:00  2:50/10.0  Joe Sysop: locked out",
                                  "24 Dec 26  10:00:00  2:50/99.0  Evil?One: unknown node"}));
  for (const char* secret : {"guess1", "guess2", "whatever", "secret", "-L"}) {
    EXPECT_EQ(notice.text.find(secret), std::string::npos) << secret;
  }
  const std::string n = std::to_string(with.size() + 1);
  std::string expectedLog = logWithout;
  const std::string rcv = " + netmail/1.msg (Rcv)\n";
  expectedLog.insert(expectedLog.find(rcv), " + Refused requests notice\n - Sent netmail/" + n +
                                                ".msg to Hub Sysop (2:50/1.0)\n");
  EXPECT_EQ(File("tolm.log"), expectedLog);

  // A run without refusals sends the sysop nothing.
  std::remove(dir_.File("tolm.log").c_str());
  Put("20.msg", Request("secret", "-ECHO.B\r"));
  RunResult quiet = ScanAt("2026-12-25 12:00:00");
  EXPECT_EQ(quiet.exitCode, 1);
  int notices = 0;
  for (const TestMsg& msg : AllNetmail()) notices += msg.subject == "Refused requests" ? 1 : 0;
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(File("tolm.log").find("Refused requests notice"), std::string::npos);
}

// %AVAIL lists per uplink what it offers and the hub lacks, as the node's groups admit it; a
// node may then link such a tag, and the queue asks the uplink for it.
TEST_F(PeerFeaturesTest, AvailListsWhatTheUplinksOfferAndTheHubLacks) {
  const std::string uplinks =
      "Node 2:50/3 pw3 A\n"
      "Node 2:50/4 pw4 A\n"
      "Uplink 2:50/2 !up2.lst\n"
      "Uplink 2:50/3 COMP.\n"
      "Uplink 2:50/4 *\n"
      "AutoCreate 2:50/2 C OTHER. -$ msgbase HPFS \"\" \"\"\n"
      "AutoCreate 2:50/2 B * -$ msgbase HPFS \"\" \"\"\n";
  // The base configuration's own "Uplink 2:50/2 *" comes first: it is dropped here.
  std::string config = kBaseConfig;
  config.erase(config.find("Uplink 2:50/2 *\n"), 16);
  WriteFile(dir_.File("up2.lst"),
            "; the uplink's list\n"
            "NEW.ONE The new one\x01x\n"
            "ECHO.B carried here already\n"
            "OTHER.GRP a group the node lacks\n"
            "bad;tag never shown\n"
            "BARE\n");
  const std::string text = "%AVAIL\r%avail\r+NEW.ONE\r";
  {
    SCOPED_TRACE("without the keyword");
    WriteFile(dir_.File("tolm.cfg"), config + uplinks);
    Put("1.msg", Request("secret", text));
    ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
    EXPECT_EQ(Body(Netmail(2)), Receipt({"NEW.ONE   Requested from 2:50/2.0"}));
    EXPECT_EQ(Netmail(3).subject, "upwd");  // the uplink request, and nothing else
    EXPECT_FALSE(Exists("netmail/4.msg"));
  }
  Reset();
  WriteFile(dir_.File("tolm.cfg"), config + uplinks + "AvailCommand\n");
  Put("1.msg", Request("secret", text));
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  const TestMsg report = Netmail(2);
  EXPECT_EQ(report.subject, "Remote request operation report");
  EXPECT_EQ(Body(report), BodyOf({"List of areas available from uplinks for node 2:50/10.0",
                                  "-------------------------------------------------------", "",
                                  "From uplink 2:50/2.0:", "NEW.ONE   The new one?x", "BARE", "",
                                  "From uplink 2:50/3.0:", " any area beginning with COMP.", "",
                                  "From uplink 2:50/4.0:", " any area"}));
  EXPECT_EQ(Body(Netmail(3)), Receipt({"%AVAIL   Report Created", "%AVAIL   Duplicate",
                                       "NEW.ONE   Requested from 2:50/2.0"}));
  EXPECT_EQ(Netmail(4).subject, "upwd");
  EXPECT_EQ(Body(Netmail(4)), BodyOf({"NEW.ONE"}));

  // The list is bounded; what lies beyond is counted.
  Reset();
  WriteFile(dir_.File("tolm.cfg"), config + uplinks + "AvailCommand 1\n");
  Put("1.msg", Request("secret", "%AVAIL\r"));
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  const std::vector<std::string> bounded = Body(Netmail(2));
  ASSERT_GE(bounded.size(), 4u);
  EXPECT_EQ(bounded[bounded.size() - 3], "... 1 more areas not listed (limit 1)");
}

// %FROM as the first command line acts for a node that RemoteMaintenance lets the sender act
// for, under the sender's password; anything else carries out nothing for another node.
TEST_F(PeerFeaturesTest, FromActsForAListedNodeUnderTheSendersPasswordOnly) {
  const std::string nodes =
      "Node 2:50/20 pw20 B \"Point Boss\"\n"
      "Node 2:50/30 pw30 B\n";
  auto putRequests = [this] {
    Put("1.msg", Request("secret -Q", "\r%FROM 2:50/20\r+ECHO.B\r%LIST\r%FROM 2:50/10\r"));
    Put("2.msg", Request("pw20", "%FROM 2:50/20\r+ECHO.B\r"));    // the target's password
    Put("3.msg", Request("secret", "%FROM 2:50/30\r+ECHO.B\r"));  // not listed for it
    Put("4.msg", Request("secret", "%FROM 2:50/31\r+ECHO.B\r"));  // no node
    Put("5.msg", Request("secret", "-ECHO.B\r%FROM 2:50/20\r"));  // not the first line
  };
  {
    SCOPED_TRACE("without the keyword %FROM is ignored");
    Configure(nodes);
    putRequests();
    ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
    EXPECT_EQ(Body(Netmail(8)),
              Receipt({"%QUERY   Report Created", "ECHO.B   Linked", "%LIST    Report Created"}));
    EXPECT_EQ(Netmail(8).destNode, 10);
  }
  Reset();
  Configure(nodes + "RemoteMaintenance 2:50/10 2:50/20\n");
  putRequests();
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  // The reports about the target go where its reports always go; the receipt to the sender.
  EXPECT_EQ(Netmail(6).destNode, 20);
  EXPECT_EQ(Netmail(6).toName, "Point Boss");
  EXPECT_EQ(Body(Netmail(6))[1], "List of all areas linked to node 2:50/20.0");
  EXPECT_EQ(Netmail(7).destNode, 20);
  const TestMsg receipt = Netmail(8);
  EXPECT_EQ(receipt.destNode, 10);
  EXPECT_EQ(receipt.toName, "Joe Sysop");
  EXPECT_EQ(Body(receipt),
            Receipt({"2:50/20.0   %FROM Accepted", "%QUERY   Report Created", "ECHO.B   Linked",
                     "%LIST    Report Created", "2:50/10   %FROM Denied"}));
  EXPECT_EQ(Netmail(9).subject, "Request failed -- invalid password");
  EXPECT_EQ(Body(Netmail(10)), Receipt({"2:50/30   %FROM Denied"}));
  EXPECT_EQ(Body(Netmail(11)), Receipt({"2:50/31   %FROM Denied"}));
  EXPECT_EQ(Body(Netmail(12)), Receipt({"ECHO.B   Already unlinked", "2:50/20   %FROM Denied"}));
  // Only the listed target was linked.
  EXPECT_EQ(File("Squish.cfg"), "EchoArea ECHO.B /msg/echob -$\t 20\n");
  const std::string log = File("tolm.log");
  for (const char* line : {" * %FROM: 2:50/10.0 acts for 2:50/20.0\n",
                           " * %FROM of 2:50/10.0 for '2:50/30' denied: not allowed\n",
                           " * %FROM of 2:50/10.0 for '2:50/31' denied: no such node\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// Every keyword of these features at once, on a run of ordinary and hostile requests: each does
// its part, and the hub the run leaves passes CHECK.
TEST_F(PeerFeaturesTest, EveryKeywordTogetherAndTheHubPassesCheck) {
  WriteFile(dir_.File("up2.lst"), "NEW.ONE The new one\nECHO.B carried\n");
  std::string config = kBaseConfig;
  config.replace(config.find("Uplink 2:50/2 *"), 15, "Uplink 2:50/2 !up2.lst");
  WriteFile(dir_.File("tolm.cfg"), config +
                                       "Node 2:50/20 pw20 B \"Point Boss\"\n"
                                       "PasswordTries 3\n"
                                       "LogStamp\n"
                                       "RefusalNotice 2:50/1 \"Hub Sysop\"\n"
                                       "AvailCommand 50\n"
                                       "RemoteMaintenance 2:50/10 2:50/20\n");
  WriteFile(dir_.File("tolm.use"), "Help\n");
  Put("1.msg", Request("secret", "%AVAIL\r+NEW.ONE\r"));
  Put("2.msg", Request("secret", "%FROM 2:50/20\r+ECHO.B\r%AVAIL\r"));
  Put("3.msg", Request("wrong", "%FROM 2:50/20\r-ECHO.B\r"));
  Put("4.msg", Request("x", "+ECHO.B\r", 77, "Stranger"));
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  EXPECT_EQ(File("Squish.cfg"), "EchoArea ECHO.B /msg/echob -$\t 20\n");
  EXPECT_EQ(File("tolm-req.log"),
            "24 Dec 26 10:00:00 NEW.ONE                                         2:50/2.0\n");
  std::vector<std::string> subjects;
  for (const TestMsg& msg : AllNetmail()) subjects.push_back(msg.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{
                          "secret", "secret", "wrong", "x", "Remote request operation report",
                          "Recipe of Request", "Remote request operation report",
                          "Recipe of Request", "Request failed -- invalid password",
                          "Request failed -- unknown node", "upwd", "Refused requests"}));
  const std::string log = File("tolm.log");
  EXPECT_EQ(log.rfind("24 Dec 26 10:00:00  * Run of tolm SCAN ends with exit code 1\n"),
            log.size() - 61);
  RunResult check = HubDir::Run({"CHECK"});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("0 error(s), 0 warning(s)"), std::string::npos) << check.out;

  // A pair that names no node is pointed out.
  WriteFile(dir_.File("tolm.cfg"), File("tolm.cfg") + "RemoteMaintenance 2:50/10 2:50/66\n");
  check = HubDir::Run({"CHECK"});
  EXPECT_NE(check.out.find("tolm.cfg: warning: RemoteMaintenance 2:50/66.0: no Node line "
                           "defines the address\n"),
            std::string::npos)
      << check.out;
}

// "*" lets a maintainer act for the downlinks, never for an uplink or the hub itself: the
// uplink's "-%ALL" would cut the hub's feed. Named explicitly such a target is allowed, and
// CHECK points the pair out.
TEST_F(PeerFeaturesTest, FromUnderAStarNeverActsForAnUplinkOrTheHubItself) {
  const std::string squish = "EchoArea ECHO.B /msg/echob -$ 2\n";
  WriteFile(dir_.File("Squish.cfg"), squish);
  Configure("Node 2:50/1 own B\nNode 2:50/20 pw20 B\nRemoteMaintenance 2:50/10 *\n");
  Put("1.msg", Request("secret", "%FROM 2:50/2\r-%ALL\r"));
  Put("2.msg", Request("secret", "%FROM 2:50/1\r+ECHO.B\r"));
  Put("3.msg", Request("secret", "%FROM 2:50/20\r+ECHO.B\r"));
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  EXPECT_EQ(File("Squish.cfg"), "EchoArea ECHO.B /msg/echob -$\t 2 20\n");
  EXPECT_EQ(Body(Netmail(4)), Receipt({"2:50/2   %FROM Denied"}));
  EXPECT_EQ(Body(Netmail(5)), Receipt({"2:50/1   %FROM Denied"}));
  EXPECT_EQ(Body(Netmail(6)), Receipt({"2:50/20.0   %FROM Accepted", "ECHO.B   Linked"}));
  const std::string log = File("tolm.log");
  for (const char* line : {" * %FROM of 2:50/10.0 for '2:50/2' denied: not allowed\n",
                           " * %FROM of 2:50/10.0 for '2:50/1' denied: not allowed\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  RunResult check = HubDir::Run({"CHECK"});
  EXPECT_EQ(check.out.find("RemoteMaintenance 2:50/10.0 "), std::string::npos) << check.out;

  Reset();
  WriteFile(dir_.File("Squish.cfg"), squish);
  Configure("Node 2:50/1 own B\nRemoteMaintenance 2:50/10 2:50/2\n"
            "RemoteMaintenance 2:50/10 2:50/1\n");
  Put("1.msg", Request("secret", "%FROM 2:50/2\r%QUERY\r"));
  ASSERT_EQ(ScanAt("2026-12-24 10:00:00").exitCode, 1);
  EXPECT_EQ(Body(Netmail(3)), Receipt({"2:50/2.0   %FROM Accepted", "%QUERY   Report Created"}));
  check = HubDir::Run({"CHECK"});
  for (const char* line :
       {"tolm.cfg: warning: RemoteMaintenance 2:50/10.0 2:50/2.0: the target is an uplink; its "
        "maintainer can unlink it from every area\n",
        "tolm.cfg: warning: RemoteMaintenance 2:50/10.0 2:50/1.0: the target is an address of "
        "this hub; its maintainer can unlink it from every area\n"}) {
    EXPECT_NE(check.out.find(line), std::string::npos) << line << check.out;
  }
}

}  // namespace
}  // namespace tolm::test
