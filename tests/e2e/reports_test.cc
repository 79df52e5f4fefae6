// Reports, help and uplink requests seen from outside: console output, netmail written and
// exit codes of whole runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/expected_output.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// Runs the program in a fresh temporary directory and compares exit code, console text, netmail
// and logs, mostly to the letter. The fixture writes both configuration files first; a test then
// starts one or more commands with Run and reads back what they left on disk. The expected report
// of available areas serves twice, printed on the console through Joined and as a message body
// through BodyOf. In these runs exit code 1 goes with a netmail written and 0 with none.
const char kReading[] = "reading tolm.cfg ...\nreading Squish.cfg ...\n";

// The letters after a password are the node's groups: 2:201/100 has A and B, so CEE.AREA of group
// C shows as Blocked in its list. The trailing 100 on BETA is a passive link of that node. +N
// picks the receivers of NOTIFY, here 2:201/200 and 3:33/5.
const char kMainConfig[] =
    "Address 2:201/1\n"
    "Address 3:33/1\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:201/100 AnnSecret AB \"Ann Node\"\n"
    "Node 2:201/200 VeraSecret A +V +N\n"
    "Node 3:33/5 ZedSecret A +N\n"
    "Node 2:201/5.3 UpSecret A\n"
    "Uplink 2:201/5.3 *\n"
    "EchoArea ALPHA.ECHO A \"Alpha talk\" +U\n"
    "EchoArea BETA B \"Beta\" 100\n"
    "EchoArea CEE.AREA C \"Visible to all\" +V\n"
    "EchoArea FOX A \"Fox area\" +U\n";

// A bare number takes zone and net from the address before it, so 100 on ALPHA.ECHO means
// 2:201/100. BETA has no link here, as its only one is passive and stands in the main file.
const char kSquishConfig[] =
    "EchoArea ALPHA.ECHO /msg/alpha 2:201/1 100 3:33/5\n"
    "EchoArea BETA /msg/beta\n"
    "EchoArea CEE.AREA /msg/cee 2:201/100\n"
    "EchoArea FOX /msg/fox -0\n";

// Has to repeat each password of kMainConfig: one missing here would not be looked for by
// ExpectNoPassword.
const char* const kPasswords[] = {"AnnSecret", "VeraSecret", "ZedSecret", "UpSecret"};

class ReportsE2eTest : public ::testing::Test {
 protected:
  ReportsE2eTest() {
    WriteFile(dir_.File("tolm.cfg"), kMainConfig);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netmail/.keep"), "");
    WriteFile(dir_.File("netfile/.keep"), "");
  }

  RunResult Run(const std::vector<std::string>& args) { return RunTolm(dir_.path(), args); }

  // The stored message netmail/<number>.msg, decoded; fails the test when it is missing.
  TestMsg Netmail(int number) {
    TestMsg msg;
    std::string path = dir_.File("netmail/" + std::to_string(number) + ".msg");
    // ASSERT macros need a function returning void, so a missing or broken message only records a
    // failure here and the caller goes on with whatever msg holds.
    EXPECT_TRUE(DecodeMsg(ReadFile(path), msg)) << path;
    return msg;
  }

  // Every file the run wrote besides the messages, and the console.
  void ExpectNoPassword(const RunResult& r) {
    // The netmail is not searched, since a request to an uplink carries the password as its
    // subject.
    const std::string texts[] = {r.out, r.err, ReadFile(dir_.File("tolm.log")),
                                 ReadFile(dir_.File("tolm-req.log")),
                                 ReadFile(dir_.File("tolm-upl.log"))};
    for (const std::string& text : texts) {
      for (const char* password : kPasswords) EXPECT_EQ(text.find(password), std::string::npos);
    }
  }

  TempDir dir_;
};

// The last line gets its newline too, so the expected exit code line can follow directly.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Four areas are listed but only three count as available, because the blocked CEE.AREA is left
// out of the totals. ALPHA.ECHO makes up the linked count, BETA the passive one, and FOX adds to
// the available count alone.
const std::vector<std::string> kAnnAvailable = {
    "List of all areas available for node 2:201/100.0",
    "------------------------------------------------",
    "ALPHA.ECHO Linked   A Alpha talk",
    "BETA ..... Passive  B Beta",
    "CEE.AREA . Blocked  C Visible to all",
    "FOX ...... Unlinked A Fox area",
    "---",
    "Total available: 3",
    "Total linked:    1",
    "Total passive:   1",
};

// The unlinked FOX has no line here yet still counts: available stays 3 with ALPHA.ECHO, BETA and
// FOX. CEE.AREA is shown as Linked instead of Blocked and is counted, which raises the linked
// total from 1 to 2.
const std::vector<std::string> kAnnLinked = {
    "List of all areas linked to node 2:201/100.0",
    "--------------------------------------------",
    "ALPHA.ECHO Linked   A Alpha talk",
    "BETA ..... Passive  B Beta",
    "CEE.AREA . Linked   C Visible to all",
    "---",
    "Total available: 3",
    "Total linked:    2",
    "Total passive:   1",
};

TEST_F(ReportsE2eTest, ListPrintsTheAvailableReportAndEndsWithZero) {
  RunResult r = Run({"LIST", "100"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            std::string(kBanner) + kReading + "\n" + Joined(kAnnAvailable) + "exit code = 0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")), " + List request\n");
  EXPECT_FALSE(FileExists(dir_.File("response.tmp")));
  EXPECT_FALSE(FileExists(dir_.File("netmail/2.msg")));
  ExpectNoPassword(r);
}

TEST_F(ReportsE2eTest, QueryLinkedAndUnlinkedAllPrintTheLinkedReport) {
  // The mixed spelling checks that command words match in either case. The runs share one
  // directory, so a command that altered a link would spoil the report of the next one.
  for (const char* command : {"QUERY", "linked", "Unlinked"}) {
    SCOPED_TRACE(command);
    RunResult r = Run({command, "2:201/100"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              std::string(kBanner) + kReading + "\n" + Joined(kAnnLinked) + "exit code = 0\n");
  }
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")),
            " + Query request\n + Query request\n + Query request\n");
}

TEST_F(ReportsE2eTest, ConnectCountsForeignLinksOfTheMaskedGroups) {
  // The 2 comes from ALPHA.ECHO's links 2:201/100 and 3:33/5. CEE.AREA is in the mask too and has
  // one foreign link, yet gets no line.
  RunResult r = Run({"CONNECT", "-gAC"});
  EXPECT_EQ(r.exitCode, 0);
  // FOX is a pass-through area; the own address among ALPHA.ECHO's links is not counted.
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + "\n2   alpha.echo\nexit code = 0\n");

  r = Run({"CONNECT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + "\nexit code = 0\n");
}

TEST_F(ReportsE2eTest, AvailSendsTheAvailableReportAndEndsWithOne) {
  RunResult r = Run({"AVAIL", "2:201/100"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + "exit code = 1\n");
  TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.fromName, "Quorbel");
  EXPECT_EQ(msg.toName, "Ann Node");
  EXPECT_EQ(msg.subject, "Available report");
  EXPECT_EQ(msg.destNet, 201);
  EXPECT_EQ(msg.destNode, 100);
  EXPECT_EQ(msg.origNet, 201);
  EXPECT_EQ(msg.origNode, 1);
  EXPECT_EQ(MsgLines(msg.text), BodyOf(kAnnAvailable));
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")),
            " + List request\n - Sent netmail/2.msg to Ann Node (2:201/100.0)\n");
  EXPECT_FALSE(FileExists(dir_.File("response.tmp")));
  ExpectNoPassword(r);
}

TEST_F(ReportsE2eTest, ReportGoesOutFromTheOwnAddressOfTheNodesZone) {
  RunResult r = Run({"REPORT", "3:33/5"});
  EXPECT_EQ(r.exitCode, 1);
  TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.toName, "Sysop");
  EXPECT_EQ(msg.subject, "Notification report");
  EXPECT_EQ(msg.origNet, 33);
  EXPECT_EQ(msg.origNode, 1);
  // INTL names the destination first and the origin second. The header fields checked above hold
  // only net and node, so this line is what shows zone 3.
  std::vector<std::string> expected{"\x01INTL 3:33/5.0 3:33/1.0"};
  for (const std::string& line :
       BodyOf({"List of all areas linked to node 3:33/5.0",
               "-----------------------------------------", "ALPHA.ECHO Linked   A Alpha talk",
               "---", "Total available: 2", "Total linked:    1", "Total passive:   0"})) {
    expected.push_back(line);
  }
  EXPECT_EQ(MsgLines(msg.text), expected);
  ExpectNoPassword(r);
}

TEST_F(ReportsE2eTest, NotifySendsTheLinkedReportToEveryNodeWithFlagN) {
  RunResult r = Run({"NOTIFY"});
  EXPECT_EQ(r.exitCode, 1);
  TestMsg vera = Netmail(2);
  EXPECT_EQ(vera.toName, "Sysop");
  EXPECT_EQ(vera.subject, "Notification report");
  EXPECT_EQ(vera.destNode, 200);
  EXPECT_EQ(vera.origNet, 201);
  // A node without links still gets its message: heading and totals with no area lines between.
  // ALPHA.ECHO and FOX, both of its group A, make the 2 available.
  EXPECT_EQ(MsgLines(vera.text),
            BodyOf({"List of all areas linked to node 2:201/200.0",
                    "--------------------------------------------", "---", "Total available: 2",
                    "Total linked:    0", "Total passive:   0"}));
  TestMsg zed = Netmail(3);
  EXPECT_EQ(zed.destNet, 33);
  EXPECT_EQ(zed.destNode, 5);
  EXPECT_EQ(zed.origNet, 33);
  EXPECT_EQ(MsgLines(zed.text).at(0), "\x01INTL 3:33/5.0 3:33/1.0");
  EXPECT_FALSE(FileExists(dir_.File("netmail/4.msg")));
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")),
            " + Query request\n - Sent netmail/2.msg to Sysop (2:201/200.0)\n"
            " + Query request\n - Sent netmail/3.msg to Sysop (3:33/5.0)\n");
  ExpectNoPassword(r);
}

TEST_F(ReportsE2eTest, HelpSendsTheHelpFileUnchanged) {
  WriteFile(dir_.File("tolm.use"), "How to use the robot:\n\n  %LIST\n");
  RunResult r = Run({"HELP", "2:201/100"});
  EXPECT_EQ(r.exitCode, 1);
  TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.toName, "Ann Node");
  EXPECT_EQ(msg.subject, "Remote request operation report");
  // The empty line and the two leading blanks must survive the way into the message.
  EXPECT_EQ(MsgLines(msg.text), BodyOf({"How to use the robot:", "", "  %LIST"}));
  EXPECT_TRUE(FileExists(dir_.File("tolm.use")));
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")),
            " + Help request\n - Sent netmail/2.msg to Ann Node (2:201/100.0)\n");
}

TEST_F(ReportsE2eTest, HelpWithoutHelpFileSendsNothingAndStops) {
  RunResult r = Run({"HELP", "2:201/100"});
  EXPECT_EQ(r.exitCode, 9);  // a batch file must not take it for a help text sent
  const std::string line = "ERROR: help text tolm.use does not exist in " +
                           std::filesystem::canonical(dir_.path()).string() + "\n";
  EXPECT_EQ(r.err, line);
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")), line);
  EXPECT_FALSE(FileExists(dir_.File("netmail/2.msg")));
}

TEST_F(ReportsE2eTest, UnknownTagIsRequestedFromThePointUplinkItself) {
  // NEW.AREA is in neither configuration file. The mask * of the Uplink line takes it, so it is
  // asked for at 2:201/5.3.
  RunResult r = Run({"LINK", "2:201/100", "-aNEW.AREA"});
  EXPECT_EQ(r.exitCode, 1);
  TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.fromName, "AutoLinkRequest");
  EXPECT_EQ(msg.toName, "Quorbel");
  EXPECT_EQ(msg.subject, "UpSecret");  // what the uplink's robot checks
  EXPECT_EQ(msg.destNet, 201);
  EXPECT_EQ(msg.destNode, 5);
  // To the point through its boss, which would take the point's password for a wrong one.
  std::vector<std::string> lines = BodyOf({"NEW.AREA"});
  // The destination fields hold net and node but not the point, so the 3 of 2:201/5.3 travels in a
  // TOPT line ahead of the others.
  lines.insert(lines.begin(), "\x01TOPT 3");
  EXPECT_EQ(MsgLines(msg.text), lines);
  // The tag is logged in lower case and padded to 48 characters: 8 for new.area and 40 blanks.
  EXPECT_EQ(ReadFile(dir_.File("tolm-upl.log")),
            "+new.area" + std::string(40, ' ') + "2:201/5.3\n");
  EXPECT_FALSE(FileExists(dir_.File("netmail/3.msg")));
  ExpectNoPassword(r);
}

// A tag that the uplink's robot would read as a command never reaches it.
TEST_F(ReportsE2eTest, TagThatWouldBeACommandIsNotRequested) {
  RunResult r = Run({"LINK", "2:201/100", "-a%PASSIVE"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n"
            "reading tolm.cfg ...\n"
            "reading Squish.cfg ...\n"
            "\n"
            "%PASSIVE  .  Unknown\n"
            "exit code = 0\n");
  EXPECT_FALSE(FileExists(dir_.File("netmail/2.msg")));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
}

}  // namespace
}  // namespace tolm::test
