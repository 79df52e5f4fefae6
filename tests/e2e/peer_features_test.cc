// SCAN runs with the opt-in features a hub's nodes know from other robots: stamped logs, the
// sysop's notice of refused requests, %AVAIL and %FROM; and the same input without their
// keywords answered as it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
      " - Sent netmail/3.msg to  (2:50/2.0)\n"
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

}  // namespace
}  // namespace tolm::test
