// SCAN over a netmail directory of real request messages: what is answered, what is left
// alone, the receipts, the files changed and the Received marks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/expected_output.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// Node 2:50/10 (groups A and B, may rescan) and 2:50/20 (group A) are downlinks; 2:50/99 is
// the uplink for every tag that begins with NEW. The hub answers at 2:50/1 and at its point
// 2:50/1.5.
const char kMainConfig[] =
    "Address 2:50/1\n"
    "Address 2:50/1.5\n"
    "Alias Tolm\n"
    "Alias AreaFix\n"
    "IgnoreFrom \"Mail Daemon\"\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Rescan rescan\n"
    "Node 2:50/10 secret AB +R \"Joe Sysop\"\n"
    "Node 2:50/20 other A\n"
    "Node 2:50/99 uppw AB\n"
    "Uplink 2:50/99 NEW.\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\" 10\n"
    "EchoArea PASS.AREA A \"Pass through\" +U\n";

// The downlink lists after the flags decide most expected answers. Node 10 is in no list, so its
// first link succeeds and its first unlink says "Already unlinked"; node 20 already has COMP.OS. A
// bare "20" takes zone and net from the address before it. PASS.AREA names the uplink 2:50/99
// first, then its one downlink.
const char kSquishConfig[] =
    "EchoArea COMP.OS /msg/compos -$ 2:50/20\n"
    "EchoArea ECHO.B /msg/echob -$\n"
    "EchoArea PASS.AREA /msg/pass -0 2:50/99 20\n";

// A request from net 50 node `node` to the hub's node 1.
TestMsg Request(std::uint16_t node, const std::string& subject, const std::string& text,
                const std::string& to = "Tolm", const std::string& from = "Joe Sysop") {
  // The subject carries the password and the text holds one command per line, each ended by \r.
  // The default receiver "Tolm" is one of the Alias names in kMainConfig; with another receiver
  // name the robot leaves the message alone.
  return RequestMsg({.net = 50, .node = node, .from = from, .to = to, .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

// Googletest builds a new fixture for each test, so a test starts with the same two configurations
// and no messages. Within one test the directory lives on between runs, which the tests that scan
// twice depend on.
class ScanTest : public ::testing::Test, protected HubDir {
 protected:
  // WriteFile creates missing parent directories, so the .keep file is there only to make netfile
  // exist. The netmail directory is made empty instead: a placeholder in it would upset the tests
  // that count its entries and the one that removes it with rmdir.
  ScanTest() {
    WriteFile(dir_.File("tolm.cfg"), kMainConfig);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netfile/.keep"), "");
    mkdir(dir_.File("netmail").c_str(), 0755);
  }

  // Runs the program on the fixture's directory and may be called again in the same test; the next
  // run then sees the marks, replies and configurations the last one left. Exit codes expected
  // below are 1 when something was answered, 0 when nothing was sent and 9 when the run stops on
  // an error.
  RunResult Scan(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"SCAN"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTolm(dir_.path(), args);
  }
};

// Follows one request through all its effects: receipt, uplink request, changed configuration,
// queue, logs and mark. The subject "Secret" against the configured "secret" also shows that the
// password is compared without regard to case.
TEST_F(ScanTest, LinkAndUnlinkRequestIsCarriedOutAnsweredAndMarked) {
  // Seven text lines give no more than five answers: the MSGID kludge and the blank line draw
  // none, and the line starting with "---" ends the commands, so +COMP.OS.AFTER is not even
  // reported as unknown. A bare COMP.OS means the same as +COMP.OS.
  Put("1.msg", Request(10, "Secret",
                       "\x01MSGID: 2:50/10 12345678\r+ECHO.B\r-COMP.OS\rCOMP.OS\r"
                       "+NEW.AREA\r+NOPE\r   \r--- GoldED\r+COMP.OS.AFTER\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "reading tolm.cfg ...\nreading Squish.cfg ...\n"
                       "Scanning netmail ...\nScanning done ...\nexit code = 1\n");
  EXPECT_TRUE(Received("1.msg"));

  // New messages take the next free number. The request is 1, so the receipt is 2 and the uplink
  // request 3; later tests find their replies by the same count.
  TestMsg receipt = Netmail("2.msg");
  EXPECT_EQ(receipt.toName, "Joe Sysop");
  EXPECT_EQ(receipt.fromName, "Quorbel");
  EXPECT_EQ(receipt.subject, "Recipe of Request");
  EXPECT_EQ(receipt.destNode, 10);
  // Names are padded with dots to a common column. Here it is 12 wide, the nine bytes of
  // PASS.AREA, the longest tag in tolm.cfg, plus three: "NOPE" gets two spaces, four dots and two
  // spaces. A longer name is followed by three spaces instead.
  EXPECT_EQ(Body(receipt), Receipt({"ECHO.B  ..  Linked",
                                    "COMP.OS  .  Already unlinked",
                                    "COMP.OS  .  Linked",
                                    "NEW.AREA    Requested from 2:50/99.0",
                                    "NOPE  ....  Unknown"}));
  // NEW.AREA is in neither configuration but begins with the uplink's NEW. prefix, so it is asked
  // for there. The subject must be the password from the Node line of 2:50/99, because the
  // uplink's robot checks this message just as the hub checks its own requests.
  TestMsg uplink = Netmail("3.msg");
  EXPECT_EQ(uplink.fromName, "AutoLinkRequest");
  EXPECT_EQ(uplink.subject, "uppw");
  EXPECT_EQ(Body(uplink), (std::vector<std::string>{"", "NEW.AREA", "", kTearLine}));

  // A changed area gets its whole downlink list written again, sorted and without the 2:50 in
  // front, so "2:50/20" becomes "10 20" after a tab. The PASS.AREA line was not changed and must
  // come back byte for byte.
  EXPECT_EQ(File("Squish.cfg"),
            "EchoArea COMP.OS /msg/compos -$\t 10 20\n"
            "EchoArea ECHO.B /msg/echob -$\t 10\n"
            "EchoArea PASS.AREA /msg/pass -0 2:50/99 20\n");
  EXPECT_EQ(File("tolm.cfg"), kMainConfig);
  // A queue record starts with the requesting node, the uplink and the tag. The search ends with
  // the space after the tag and leaves the rest of the record open.
  EXPECT_NE(File("tolm.que").find("2:50/10.0 2:50/99.0 NEW.AREA "), std::string::npos);
  EXPECT_EQ(File("tolm-req.log"), "new.area                                        2:50/99.0\n");
  // The order matters here: the (Rcv) line is last, after the receipt and the uplink request are
  // sent. A run that fails earlier therefore leaves the request to be found again. Undated puts
  // DATE in place of the time, which differs from run to run.
  EXPECT_EQ(Undated(File("tolm.log")),
            "\nRequest DATE by Joe Sysop at 2:50/10.0\n"
            " + Password accepted for 2:50/10.0\n"
            " + ECHO.B  ..  Linked\n"
            " + COMP.OS  .  Already unlinked\n"
            " + COMP.OS  .  Linked\n"
            " + NEW.AREA    Requested from 2:50/99.0\n"
            " + NOPE  ....  Unknown\n"
            " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
            " + Auto link NEW.AREA\n"
            " - Sent netmail/3.msg to Quorbel (2:50/99.0)\n"
            " + netmail/1.msg (Rcv)\n");
  EXPECT_FALSE(FileExists(dir_.File("recipe.tmp")));
  EXPECT_FALSE(FileExists(dir_.File("orgmsg.tmp")));
}

TEST_F(ScanTest, ReportsAndGroupCommandsAnswerInOrder) {
  // Subject switches follow the password, may be run together and ignore case: -l-Q gives the
  // %LIST and %QUERY lines at the top of the receipt. %ALL reports only COMP.OS and PASS.AREA
  // because ECHO.B is linked by then, and -%ALLB touches group B alone. The space before the last
  // %LIST makes it an unknown tag instead of a command.
  Put("1.msg", Request(10, "secret -l-Q",
                       "%HELP\r%QUEUE\r%UNLINKED\r%PASSIVE B\r%ACTIVE\r%ALL\r-%ALLB\r"
                       "%DELETE COMP.OS\r %LIST\r%nonsense\r"));
  WriteFile(dir_.File("tolm.use"), "How to use this robot.\n");
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  // Subject switches first, then each command line with its report sent before its line.
  std::vector<std::string> subjects;
  for (int n = 2; n <= 6; ++n) subjects.push_back(Netmail(std::to_string(n) + ".msg").subject);
  EXPECT_EQ(subjects, (std::vector<std::string>(5, "Remote request operation report")));
  TestMsg receipt = Netmail("7.msg");
  EXPECT_EQ(receipt.subject, "Recipe of Request");
  EXPECT_EQ(Body(receipt), Receipt({"%LIST  ...  Report Created",
                                    "%QUERY  ..  Report Created",
                                    "%HELP  ...  Report Created",
                                    "%QUEUE  ..  Report Created",
                                    "%UNLINKED   Report Created",
                                    "ECHO.B  ..  Linked",
                                    "%ACTIVE  .  Report Created",
                                    "COMP.OS  .  Linked",
                                    "PASS.AREA   Linked",
                                    "ECHO.B  ..  Unlinked",
                                    "COMP.OS  .  %DELETE Denied",
                                    "%LIST  ...  Unknown"}));
}

TEST_F(ScanTest, RefusalsAreAnsweredAndMarkedAndNameNoPassword) {
  struct Case {
    const char* name;
    TestMsg msg;
    const char* subject;
    const char* text;
  };
  // The second case puts a command behind the wrong password, so the subject must be split before
  // it is compared. The third has an empty subject, which must not pass as a match for node 20's
  // password.
  const Case cases[] = {
      {"unknown node", Request(77, "secret", "+COMP.OS\r", "Tolm", "Stranger"),
       "Request failed -- unknown node", "Node 2:50/77.0 is unknown to Quorbel at this system"},
      {"wrong password", Request(10, "guess +COMP.OS", "+COMP.OS\r"),
       "Request failed -- invalid password",
       "The password given is invalid for node 2:50/10.0 at this system"},
      {"empty password", Request(20, "", "+COMP.OS\r"), "Request failed -- invalid password",
       "The password given is invalid for node 2:50/20.0 at this system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory of its own for each case keeps the numbering fixed at request 1 and reply 2, and
    // keeps one case's log out of the next one's search. The fixture's dir_ is not used here.
    TempDir dir;
    WriteFile(dir.File("tolm.cfg"), kMainConfig);
    WriteFile(dir.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir.File("netmail/1.msg"), EncodeMsg(c.msg));
    RunResult r = RunTolm(dir.path(), {"SCAN"});
    EXPECT_EQ(r.exitCode, 1);
    TestMsg request, reply;
    ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/1.msg")), request));
    // 0x0004 is the Received bit of the message header's attribute word. The mask leaves other
    // attribute bits out of the comparison.
    EXPECT_EQ(request.attribute & 0x0004, 0x0004);
    ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/2.msg")), reply));
    EXPECT_EQ(reply.subject, c.subject);
    EXPECT_EQ(Body(reply), (std::vector<std::string>{"", c.text, "", kTearLine}));
    EXPECT_EQ(ReadFile(dir.File("Squish.cfg")), kSquishConfig);
    EXPECT_FALSE(FileExists(dir.File("netmail/3.msg")));
    // Both the configured password and the guessed one are looked for, in the two output streams
    // and in the log, since a mistyped password often comes close to the real one.
    for (const std::string& text : {r.out, r.err, ReadFile(dir.File("tolm.log"))}) {
      EXPECT_EQ(text.find("secret"), std::string::npos) << text;
      EXPECT_EQ(text.find("guess"), std::string::npos) << text;
    }
  }
}

TEST_F(ScanTest, MessagesNotForTheRobotAreLeftUntouched) {
  TestMsg received = Request(10, "secret", "+COMP.OS\r");
  received.attribute |= 0x0004;
  // The first four messages each miss on one condition: a receiver that is no alias, a Received
  // bit already set, a sender named by IgnoreFrom, and TOPT 3, which makes the receiver 2:50/1.3,
  // a point the hub does not have. The fifth is a good request with an escape character in the
  // sender's name.
  const std::vector<std::pair<std::string, TestMsg>> messages = {
      {"1.msg", Request(10, "secret", "+COMP.OS\r", "Bob")},
      {"2.msg", received},
      {"3.msg", Request(10, "secret", "+COMP.OS\r", "tolm", "Mail Daemon")},
      {"4.msg", Request(10, "secret", "\x01TOPT 3\r+COMP.OS\r")},
      {"5.msg", Request(10, "secret", "+COMP.OS\r", "AreaFix", "Joe\x1b[2J")},
  };
  for (const auto& [name, msg] : messages) Put(name, msg);
  // Not a message at all: a text file that happens to end in .msg.
  WriteFile(dir_.File("netmail/readme.MSG"), "This directory holds netmail.\n");
  // The copies must be taken before the scan, so that the later comparison catches a change to any
  // byte, not just to the Received bit.
  const std::string untouched[] = {File("netmail/1.msg"), File("netmail/2.msg"),
                                   File("netmail/3.msg"), File("netmail/4.msg")};
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);  // only the fifth message is answered
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(File("netmail/" + std::to_string(i + 1) + ".msg"), untouched[i]) << i + 1;
  }
  EXPECT_EQ(File("netmail/readme.MSG"), "This directory holds netmail.\n");
  EXPECT_TRUE(Received("5.msg"));
  EXPECT_EQ(Netmail("6.msg").subject, "Recipe of Request");
  EXPECT_FALSE(FileExists(dir_.File("netmail/7.msg")));
  // Messages 1 and 2 are passed over without a log line, while 3 and 4 are logged. The escape
  // character becomes '?', so showing the log cannot send a control sequence to a terminal.
  // Message 5 is marked only after readme.MSG was read, so marking waits for the end of the whole
  // pass.
  EXPECT_EQ(Undated(File("tolm.log")),
            "Message from 'Mail Daemon' (2:50/10.0) not processed.\n"
            "Message to 'Tolm' (2:50/1.3) not processed.\n"
            "\nRequest DATE by Joe?[2J at 2:50/10.0\n"
            " + Password accepted for 2:50/10.0\n"
            " + COMP.OS  .  Linked\n"
            " - Sent netmail/6.msg to Joe?[2J (2:50/10.0)\n"
            "--- Ignoring corrupt message 'netmail/readme.MSG'.\n"
            " + netmail/5.msg (Rcv)\n");
  // A second run finds nothing new to do.
  const std::string squish = File("Squish.cfg");
  // Message 5 now carries its mark and 6.msg is addressed to the requester, not to an alias, so
  // neither is taken as a request.
  RunResult again = Scan();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(File("Squish.cfg"), squish);
  EXPECT_FALSE(FileExists(dir_.File("netmail/7.msg")));
}

TEST_F(ScanTest, KludgesDecideTheAddresses) {
  // The header claims 2:50/77; INTL alone names sender and receiver, whatever the header's
  // zone says.
  TestMsg intl = Request(77, "other", "\x01INTL 2:50/1 2:50/20\r+COMP.OS\r");
  // INTL names the receiver first and the sender second, so this request comes from 2:50/20. The
  // password "other" belongs to node 20; had the header's node 77 been used, the answer would be
  // "unknown node".
  intl.origZone = 9;
  Put("1.msg", intl);
  // A request to the hub's point address is answered from it.
  Put("2.msg", Request(10, "secret", "\x01TOPT 5\r\x01MSGID: 2:50/10.0 abcd\r+ECHO.B\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  TestMsg first = Netmail("3.msg");
  EXPECT_EQ(first.destNode, 20);
  EXPECT_EQ(Body(first), Receipt({"COMP.OS  .  Already linked"}));
  TestMsg second = Netmail("4.msg");
  EXPECT_EQ(second.destNode, 10);
  // The literal is split because F is a hex digit: written as one string, \x01F would be read as a
  // single, longer escape. FMPT 5 shows that the reply leaves from point 2:50/1.5, the address
  // TOPT 5 chose.
  EXPECT_NE(second.text.find("\x01" "FMPT 5\r"), std::string::npos);
  EXPECT_EQ(Body(second), Receipt({"ECHO.B  ..  Linked"}));
}

TEST_F(ScanTest, RescanRequestsAreDecidedAndOrderedAfterTheSave) {
  // A bare %RESCAN switches the meaning of plain tags and a second one switches it back. So the
  // first COMP.OS is rescanned while the later comp.os is linked. "&" links and rescans, giving
  // two receipt lines, and "#" only rescans.
  Put("1.msg", Request(10, "secret",
                       "%RESCAN\rCOMP.OS\rPASS.AREA\rNOT.HERE\r%RESCAN\rcomp.os\r"
                       "&ECHO.B\r#comp.os\r%RESCAN ECHO.B\r"));
  Put("2.msg", Request(20, "other", "%RESCAN COMP.OS\r#COMP.OS\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("3.msg")), Receipt({"COMP.OS  .  %RESCAN Accepted",
                                             "PASS.AREA   %RESCAN Denied",
                                             "NOT.HERE    %RESCAN Denied",
                                             "comp.os  .  Linked",
                                             "ECHO.B  ..  Linked",
                                             "ECHO.B  ..  %RESCAN Accepted",
                                             "comp.os  .  %RESCAN Accepted",
                                             "ECHO.B  ..  %RESCAN Accepted"}));
  // Node 20 has no +R on its Node line. The answer names %RESCAN and not the tag, because the
  // right is refused before any area is considered.
  EXPECT_EQ(Body(Netmail("4.msg")), Receipt({"%RESCAN  .  Denied", "%RESCAN  .  Denied"}));
  // Accepted rescans appear in the order asked, repeats included, and denied ones leave no line.
  // The tag is written as configured: "#comp.os" becomes COMP.OS.
  EXPECT_EQ(File("rescan.cmd"),
            "rescan COMP.OS 2:50/10.0\n"
            "rescan ECHO.B 2:50/10.0\n"
            "rescan COMP.OS 2:50/10.0\n"
            "rescan ECHO.B 2:50/10.0\n");
}

TEST_F(ScanTest, RescanIsDeniedWhenItsFileCannotBeWritten) {
  // A directory of that name makes opening the file fail even for a user whom file permissions
  // would not stop.
  mkdir(dir_.File("rescan.cmd").c_str(), 0755);  // a directory where the file should be
  Put("1.msg", Request(10, "secret", "#COMP.OS\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"COMP.OS  .  %RESCAN Denied"}));
  EXPECT_NE(File("tolm.log").find("fido: fail(open) rescan.cmd\n"), std::string::npos);
}

TEST_F(ScanTest, RequestWithoutCommandsIsAnsweredAndQuoted) {
  WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + "QuoteOriginal Yes\n");
  // The first word of a text line is taken as a tag, so "Hello robot," is answered as "Hello". The
  // quote leaves out the PID kludge, the blank lines and all text from "--- x" on, so "gone" is
  // neither answered nor quoted.
  Put("1.msg", Request(10, "secret", "\x01PID: editor\rHello robot,\r\r  \rthanks!\r--- x\rgone\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("2.msg")),
            Receipt({"Hello  ...  Unknown", "thanks!  .  Unknown", "",
                     " ---- Original message follows ----", "Hello robot,", "thanks!",
                     " ---- End of original message ----"}));
}

TEST_F(ScanTest, CreateAnswersDeniedWithoutARule) {
  // kMainConfig has no AutoCreate line, so all three are denied: a tag that fits the uplink's
  // prefix, one that already exists and one with a quote character in it.
  Put("1.msg", Request(10, "secret", "%CREATE NEW.STUFF\r%CREATE COMP.OS\r%CREATE bad\"tag\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"NEW.STUFF   %CREATE Denied",
                                             "COMP.OS  .  %CREATE Denied",
                                             "bad\"tag  .  %CREATE Denied"}));
}

TEST_F(ScanTest, CreateFromTheRuleUplinkMakesTheAreaWithTheSave) {
  WriteFile(dir_.File("tolm.cfg"),
            std::string(kMainConfig) + "AutoCreate 2:50/99 A NEW. -$ /msg CRC \"10\" \"\"\n");
  WriteFile(dir_.File("Squish.cfg"), std::string(kSquishConfig) + "EchoArea NEW.ONLY.TOSSER /m\n");
  // Only NEW.ONE passes: it fits the rule's NEW. prefix and is new, and asking again as new.one is
  // accepted without a second area. COMP.OS exists and lies outside the prefix, OTHER.TAG lies
  // outside it, NEW.ONLY.TOSSER is known to Squish.cfg alone, and NEW.* holds a wildcard.
  Put("1.msg", Request(99, "uppw",
                       "%CREATE NEW.ONE\r%CREATE new.one\r%CREATE COMP.OS\r%CREATE OTHER.TAG\r"
                       "%CREATE NEW.ONLY.TOSSER\r%CREATE NEW.*\r"));
  // The tag would fit the rule, but the rule belongs to 2:50/99, so node 10 is denied.
  Put("2.msg", Request(10, "secret", "%CREATE NEW.TWO\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("3.msg")), Receipt({"NEW.ONE  .  %CREATE Accepted",
                                             "new.one  .  %CREATE Accepted",
                                             "COMP.OS  .  %CREATE Denied",
                                             "OTHER.TAG   %CREATE Denied",
                                             "NEW.ONLY.TOSSER   %CREATE Denied",
                                             "NEW.*  ...  %CREATE Denied"}));
  EXPECT_EQ(Body(Netmail("4.msg")), Receipt({"NEW.TWO  .  %CREATE Denied"}));
  // One pair of lines, however often the area was asked for.
  const std::string squish = File("Squish.cfg");
  // The new line joins the rule's parts: the directory /msg with a name made from the tag, the
  // flags -$, and the downlinks, where 10 comes from the rule and 99 is the node that asked.
  EXPECT_EQ(squish, std::string(kSquishConfig) +
                        "EchoArea NEW.ONLY.TOSSER /m\n"
                        "EchoArea NEW.ONE\t\t\t/msg/0f999c3a\t-$\t 10 99\n");
  const std::string main = File("tolm.cfg");
  // The expected line is 24 bytes long: 16 for "EchoArea NEW.ONE", three tabs, the group letter, a
  // tab, two quotes and the newline. Comparing the tail shows that the area was added at the end
  // of the file.
  EXPECT_EQ(main.substr(main.size() - 24), "EchoArea NEW.ONE\t\t\tA\t\"\"\n");

  // Without the tosser's configuration nothing can be created: the run stops, the request waits.
  std::string noTosser = main;
  // Removes exactly one line: "SquishCfg Squish.cfg" is 20 bytes and its newline makes 21.
  noTosser.erase(noTosser.find("SquishCfg Squish.cfg\n"), 21);
  WriteFile(dir_.File("tolm.cfg"), noTosser);
  // Number 9 is above those already used, so a reply would have to be 10.msg, the file checked for
  // below.
  Put("9.msg", Request(99, "uppw", "%CREATE NEW.THREE\r"));
  EXPECT_EQ(Scan().exitCode, 9);
  EXPECT_FALSE(Exists("netmail/10.msg"));
  EXPECT_FALSE(Received("9.msg"));
  EXPECT_EQ(File("tolm.cfg"), noTosser);
}

TEST_F(ScanTest, HostileTagsNeverReachTheQueueOrTheUplink) {
  // Three of these begin with NEW. and would go to the uplink if the prefix alone decided. In "+
  // NEW.B" the space right after the plus ends the tag at once, so the receipt shows an empty
  // name. The 0x01 is shown as '?'.
  Put("1.msg", Request(10, "secret", "+NEW.*\r+NEW.A\x01Z\r+ NEW.B\r+NEW.\"Q\"\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"NEW.*  ...  Unknown",
                                             "NEW.A?Z  .  Unknown",
                                             "  ........  Unknown",
                                             "NEW.\"Q\"  .  Unknown"}));
  EXPECT_FALSE(FileExists(dir_.File("netmail/3.msg")));
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
  EXPECT_NE(File("tolm.log").find(" + NEW.A?Z  .  Unknown\n"), std::string::npos);
}

// The netmail writer breaks a line into pieces of 2046 bytes: a tag that long would reach the
// uplink as two commands under the hub's password ("NEW.AAA...A" and "-%ALL").
TEST_F(ScanTest, OverlongTagsAreNeverQueuedNorAskedOfTheUplink) {
  // "NEW." and 2042 letters fill the first piece of 2046 bytes exactly, so "-%ALL" would open the
  // next line.
  const std::string smuggled = "NEW." + std::string(2042, 'A') + "-%ALL";
  const std::string longest = "NEW." + std::string(59, 'L');  // 63 bytes, the tosser's word size
  const std::string tooLong = longest + "X";
  Put("1.msg", Request(10, "secret", "+" + smuggled + "\r+" + tooLong + "\r+" + longest + "\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  // Only the 63-byte tag is asked for; the one with 64 bytes fails by a single byte, which pins
  // the limit from both sides.
  EXPECT_EQ(Body(Netmail("3.msg")), (std::vector<std::string>{"", longest, "", kTearLine}));
  EXPECT_FALSE(FileExists(dir_.File("netmail/4.msg")));
  // The two addresses with their spaces take 20 bytes, the tag 63 and the space after it one, 84
  // in all. The next check finds the first newline at the very end, so the queue holds one record.
  EXPECT_EQ(File("tolm.que").substr(0, 84), "2:50/10.0 2:50/99.0 " + longest + " ");
  EXPECT_EQ(File("tolm.que").find('\n'), File("tolm.que").size() - 1);
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" + " + smuggled + "   Unknown\n"), std::string::npos);
  EXPECT_NE(log.find(" + " + tooLong + "   Unknown\n"), std::string::npos);
  EXPECT_NE(log.find(" + " + longest + "   Requested from 2:50/99.0\n"), std::string::npos);
}

// "rescan.cmd" is a command file that the sysop's batch runs: no tag in it may hold what a
// command shell or command processor reads. Areas that carry such tags still link and unlink.
TEST_F(ScanTest, TagsAShellWouldReadAreNeverPassedOnNorWrittenToRescanCmd) {
  // The tag is added to both configurations below, so it names a real area. That separates the two
  // rules under test: the area may be linked and unlinked, but its tag may not reach rescan.cmd.
  const std::string hostile = "ECHO$(touch_PWNED)";
  WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) +
                                       "AutoCreate 2:50/99 A NEW. -$ /msg CRC \"10\" \"\"\n"
                                       "EchoArea " + hostile + " A \"Hostile\"\n"
                                       "EchoArea \xc4REA.GER A \"8-bit\"\n");
  WriteFile(dir_.File("Squish.cfg"), std::string(kSquishConfig) + "EchoArea " + hostile +
                                         " /msg/hostile -$\nEchoArea \xc4REA.GER /msg/ger -$\n");
  Put("1.msg", Request(10, "secret",
                       "+" + hostile + "\r#" + hostile + "\r%RESCAN \xc4rea.ger\r-" + hostile +
                           "\r+NEW.X;touch${IFS}PWNED;#\r+NEW.A`id`\r+NEW.\xc4X\r#COMP.OS\r"));
  Put("2.msg", Request(99, "uppw", "%CREATE NEW.X|sh\r%CREATE NEW.OK\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  // The 18-byte tag in tolm.cfg widens the name column from 12 to 21. The 24-byte NEW.X tag does
  // not fit and is followed by three spaces. A receipt echoes the tag as the requester typed it,
  // while the log lines checked below use the configured spelling.
  EXPECT_EQ(Body(Netmail("3.msg")),
            Receipt({hostile + "   Linked",
                     hostile + "   %RESCAN Denied",
                     "\xc4rea.ger  .........  %RESCAN Denied",
                     hostile + "   Unlinked",
                     "NEW.X;touch${IFS}PWNED;#   Unknown",
                     "NEW.A`id`  ........  Unknown",
                     "NEW.\xc4X  ...........  Unknown",
                     "COMP.OS  ..........  %RESCAN Accepted"}));
  EXPECT_EQ(Body(Netmail("4.msg")), Receipt({"NEW.X|sh  .........  %CREATE Denied",
                                             "NEW.OK  ...........  %CREATE Accepted"}));
  EXPECT_FALSE(FileExists(dir_.File("netmail/5.msg")));  // nothing asked of the uplink
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
  // COMP.OS was the last command of the request, so its line also shows that the denials before it
  // did not stop later rescans.
  EXPECT_EQ(File("rescan.cmd"), "rescan COMP.OS 2:50/10.0\n");
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" * Rescan of '" + hostile +
                     "' denied: the tag holds characters unsafe in rescan.cmd\n"),
            std::string::npos);
  EXPECT_NE(log.find(" * Rescan of '\xc4REA.GER' denied: the tag holds characters unsafe in "
                     "rescan.cmd\n"),
            std::string::npos);
  EXPECT_EQ(File("Squish.cfg").find("NEW.X"), std::string::npos);
}

// Request text echoed into the receipt never begins a line with 0x01: the line would be a
// kludge of the hub's own message, and an INTL kludge could steer where it is routed.
TEST_F(ScanTest, EchoedRequestTextStartsNoKludgeInTheReceipt) {
  // In each line the 0x01 is the first byte of the name that the receipt puts at the start of its
  // answer. Copied unchanged, it would turn that answer into a kludge; the expected lines have '?'
  // in its place.
  Put("1.msg", Request(10, "secret",
                       "%RESCAN \x01INTL 3:1/1 2:50/1\r%CREATE \x01TOPT 7\r+\x01" "FMPT\r"));
  ASSERT_EQ(Scan().exitCode, 1);
  std::vector<std::string> kludges;
  for (const std::string& line : MsgLines(Netmail("2.msg").text)) {
    if (!line.empty() && line[0] == '\x01') kludges.push_back(line);
  }
  EXPECT_TRUE(kludges.empty()) << kludges.size();  // the hub's own zone: no kludge at all
  EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"?INTL 3:1/1 2:50/1   %RESCAN Denied",
                                             "?TOPT 7  .  %CREATE Denied",
                                             "?FMPT  ...  Unknown"}));
}

// A pass-through area that loses its last downlink is unlinked at the uplink; one whose tag
// the uplink's robot could misread (too long for one line, shell characters) is not asked.
TEST_F(ScanTest, PassThroughRequestsNeverAskForTagsThatCouldBeMisread) {
  // "PASS." and 59 letters make 64 bytes, one more than the 63 allowed for a tag sent to the
  // uplink.
  const std::string longTag = "PASS." + std::string(59, 'L');  // 64 bytes
  WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + "EchoArea PASS|AREA A \"\" +U\n" +
                                       "EchoArea " + longTag + " A \"\" +U\n");
  WriteFile(dir_.File("Squish.cfg"), std::string(kSquishConfig) +
                                         "EchoArea PASS|AREA /msg/p2 -0 2:50/99 20\n" +
                                         "EchoArea " + longTag + " /msg/p3 -0 2:50/99 20\n");
  // Node 20 is the only downlink beside 2:50/99 in the three pass-through areas, so %PASSIVE
  // leaves all of them without one. COMP.OS loses its last downlink too, but it is not a
  // pass-through area and no request is sent for it.
  Put("1.msg", Request(20, "other", "%PASSIVE\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(Netmail("3.msg")), (std::vector<std::string>{"", "-PASS.AREA", "", kTearLine}));
  EXPECT_FALSE(FileExists(dir_.File("netmail/4.msg")));
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" * Request for 'PASS|AREA' not sent to 2:50/99.0: not an area tag\n"),
            std::string::npos);
  EXPECT_NE(log.find(" * Request for '" + longTag + "' not sent to 2:50/99.0: not an area tag\n"),
            std::string::npos);
}

// With QuoteOriginal a long request line is quoted in pieces of 2046 bytes: a 0x01 that lands
// at the start of a piece would begin a kludge line of the hub's own reply.
TEST_F(ScanTest, QuotedRequestStartsNoKludgeWhereverItsLinesBreak) {
  WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + "QuoteOriginal Yes\n");
  std::map<std::string, int> quoted;  // the expected quote of each request, and its position
  // The 13 positions run from six bytes before the break to six after it. At 2046 the 0x01 is the
  // first byte of the second piece, the case that matters; its neighbours would show a limit that
  // is off by a few bytes.
  for (int position = 2040; position <= 2052; ++position) {
    std::string line = "NOPE " + std::string(2995, 'x');
    line.replace(static_cast<size_t>(position), 18, "\x01INTL 1:1/1 2:50");
    Put("p" + std::to_string(position) + ".msg", Request(10, "secret", line + "\r"));
    std::replace(line.begin(), line.end(), '\x01', '?');
    // The key is the expected quote as two pieces, with '?' already in place of 0x01. The '?'
    // stands elsewhere for each position, so the 13 keys differ.
    quoted[line.substr(0, 2046) + "\n" + line.substr(2046)] = position;
  }
  ASSERT_EQ(Scan().exitCode, 1);
  std::set<int> seen;
  // Directory entries come in no fixed order, so a receipt cannot be matched to its request by
  // number; its quoted text is looked up instead. The requests are in the same directory and are
  // skipped by their subject.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("netmail"))) {
    TestMsg msg;
    ASSERT_TRUE(DecodeMsg(ReadFile(entry.path().string()), msg));
    if (msg.subject != "Recipe of Request") continue;
    SCOPED_TRACE(entry.path().filename().string());
    // The hub's own zone, no MSGID, one part: not a single kludge of its own either.
    EXPECT_EQ(msg.text.find('\x01'), std::string::npos);
    // A quoted piece of 2046 bytes and its line end fill more than one message line: the
    // writer adds an empty line behind it.
    EXPECT_EQ(Body(msg), Receipt({"NOPE  ....  Unknown", "", " ---- Original message follows ----",
                                  MsgLines(msg.text)[6], "", MsgLines(msg.text)[8],
                                  " ---- End of original message ----"}));
    auto found = quoted.find(MsgLines(msg.text)[6] + "\n" + MsgLines(msg.text)[8]);
    ASSERT_NE(found, quoted.end());
    seen.insert(found->second);
  }
  // 2040 to 2052 makes 13 positions. The set ignores repeats, so the size is reached only if each
  // request got its own receipt.
  EXPECT_EQ(seen.size(), 13u);
}

TEST_F(ScanTest, OverlongLineIsCutAndItsRestNeverRuns) {
  // The first line's remainder would be a bare tag line; the second line's cut-off end would
  // unlink ECHO.B.
  std::string text = "+COMP.OS" + std::string(20000, 'x') + "\r" + std::string(16383, ' ') +
                     "-ECHO.B\r+ECHO.B\r";
  Put("1.msg", Request(10, "secret", text));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1);
  // The plus sign and COMP.OS take 8 of the 16383 bytes, which leaves 16375 for the x.
  std::string cutTag = "COMP.OS" + std::string(16383 - 8, 'x');
  // One request gives two "Sent" lines here because a receipt with so long a tag is split over two
  // messages.
  EXPECT_EQ(Undated(File("tolm.log")),
            "\nRequest DATE by Joe Sysop at 2:50/10.0\n"
            " + Password accepted for 2:50/10.0\n"
            " + " + cutTag + "   Unknown\n"
            " + ECHO.B  ..  Linked\n"
            " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
            " - Sent netmail/3.msg to Joe Sysop (2:50/10.0)\n"
            " + netmail/1.msg (Rcv)\n");
}

TEST_F(ScanTest, FailedSaveLeavesTheRequestUnmarkedForTheNextRun) {
  // A directory where the backup must go: the backup cannot be made, so nothing is replaced.
  mkdir(dir_.File("Squish.Old").c_str(), 0755);
  // The file inside keeps the directory from being empty, so it cannot be removed or replaced to
  // make room for the backup.
  WriteFile(dir_.File("Squish.Old/keep"), "");
  // The three commands have different effects outside Squish.cfg: an uplink request with a queue
  // record, a rescan line and a receipt. All of them must be held back when the save fails.
  Put("1.msg", Request(10, "secret", "+NEW.AREA\r#COMP.OS\r+ECHO.B\r"));
  RunResult r = Scan();
  // The receipt that would say "Linked" for a link that was not saved is never published.
  EXPECT_EQ(r.exitCode, 0);
  // The first entry being 1.msg and the count being one together show that neither a reply nor a
  // temporary file was left in the directory.
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.File("netmail"))->path().filename(), "1.msg");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("netmail")),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_NE(File("tolm.log").find(" * Nothing saved: 1 netmail and 0 packets of this run not "
                                  "sent\n"),
            std::string::npos);
  EXPECT_FALSE(Received("1.msg"));
  EXPECT_EQ(File("Squish.cfg"), kSquishConfig);
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")));
  // The file may have been created to test that it can be written, so an empty one is accepted; a
  // line in it is not.
  EXPECT_FALSE(FileExists(dir_.File("rescan.cmd")) && !File("rescan.cmd").empty());
  EXPECT_FALSE(FileExists(dir_.File("netmail/3.msg")));  // no uplink request
  EXPECT_NE(File("tolm.log").find("requests stay unmarked"), std::string::npos);

  // Once the fault is gone the next run carries the request out.
  ASSERT_EQ(std::remove(dir_.File("Squish.Old/keep").c_str()), 0);
  ASSERT_EQ(rmdir(dir_.File("Squish.Old").c_str()), 0);
  RunResult again = Scan();
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(Received("1.msg"));
  // One receipt and the uplink request: the request is answered once.
  EXPECT_NE(Netmail("2.msg").text.find("Linked"), std::string::npos);
  EXPECT_EQ(Netmail("3.msg").fromName, "AutoLinkRequest");
  EXPECT_FALSE(FileExists(dir_.File("netmail/4.msg")));
  // COMP.OS was only rescanned, so its line keeps the long form 2:50/20; just the ECHO.B line was
  // written again.
  EXPECT_EQ(File("Squish.cfg"),
            "EchoArea COMP.OS /msg/compos -$ 2:50/20\n"
            "EchoArea ECHO.B /msg/echob -$\t 10\n"
            "EchoArea PASS.AREA /msg/pass -0 2:50/99 20\n");
  // One line and not two: the failed run left nothing behind that the second could repeat.
  EXPECT_EQ(File("rescan.cmd"), "rescan COMP.OS 2:50/10.0\n");
  EXPECT_NE(File("tolm.que").find(" NEW.AREA "), std::string::npos);
}

TEST_F(ScanTest, MissingNetmailDirectoryStopsTheRunAndAnUnsetOneScansNothing) {
  // This run shows that an empty directory is a normal, quiet result, so the 9 that follows comes
  // from the missing directory alone.
  RunResult missing = Scan();
  EXPECT_EQ(missing.exitCode, 0);
  rmdir(dir_.File("netmail").c_str());
  // A batch file must not read a directory it cannot scan as a quiet night.
  RunResult gone = Scan();
  EXPECT_EQ(gone.exitCode, 9);
  EXPECT_EQ(gone.err, "ERROR: NetMail directory netmail does not exist\n");
  EXPECT_EQ(gone.out.find("Scanning"), std::string::npos) << gone.out;
  std::string config = kMainConfig;
  // "NetMail netmail" and its newline are 16 bytes, so exactly that line goes.
  config.erase(config.find("NetMail netmail\n"), 16);
  WriteFile(dir_.File("tolm.cfg"), config);
  RunResult unset = Scan();
  EXPECT_EQ(unset.exitCode, 0);
  // With no directory set the name in the message is empty, which leaves two spaces before the
  // dots.
  EXPECT_NE(unset.out.find("Scanning  ...\nScanning done ...\n"), std::string::npos);
}

}  // namespace
}  // namespace tolm::test
