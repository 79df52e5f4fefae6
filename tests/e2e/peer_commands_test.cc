// The request commands that nodes know from other hubs' robots, each switched on by its own
// keyword: answers to unknown commands, a password change, the node's own settings, areas that
// cannot be left, and area rules. Without the keywords every such line is ignored as before.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// Node 2:50/10 (groups A and B) asks; 2:50/20 is another node whose password must never show.
// The longest tag, RU.LINUX.TALK, is 13 characters long.
const char kMainConfig[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 secret AB +R \"Joe Sysop\"\n"
    "Node 2:50/20 OtherPass A \"Ann Other\"\n"
    "Uplink 2:50/99 NEW.\n"
    "Node 2:50/99 uppw AB\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\" 50/10\n"
    "EchoArea RU.LINUX.TALK A \"Linux\"\n";

// The squish side of the links: node 10 is active in COMP.OS and RU.LINUX.TALK, node 20 only in
// RU.LINUX.TALK. ECHO.B has no link here because node 10 is passive there, which kMainConfig
// records as the 50/10 at the end of that area's line.
const char kSquishConfig[] =
    "EchoArea COMP.OS msgbase/compos -$ 2:50/10\n"
    "EchoArea ECHO.B msgbase/echob -$\n"
    "EchoArea RU.LINUX.TALK msgbase/linux -$ 2:50/10 2:50/20\n";

// The subject carries the password, optionally followed by switches, and the text holds one
// command per line, each ended by \r. The sender's name is fixed, so requests of node 20 under its
// own sysop's name are built with RequestMsg directly.
TestMsg Request(std::uint16_t node, const std::string& subject, const std::string& text) {
  return RequestMsg({.net = 50, .node = node, .from = "Joe Sysop", .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

// googletest makes a new fixture object for each test, so every test starts from the files the
// constructor writes. Tests that loop over several cases share one hub folder and have to clear
// mail and logs themselves.
class PeerCommandsTest : public ::testing::Test, protected HubDir {
 protected:
  PeerCommandsTest() {
    Configure("");
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netfile/.keep"), "");
    WriteFile(dir_.File("tolm.use"), "How to use this robot.\n");
    mkdir(dir_.File("netmail").c_str(), 0755);
    fs::create_directories(dir_.File("msgbase"));
  }

  // Replaces the whole file. The extra lines go in front of kMainConfig and must end with a
  // newline, or the last one would run into the Address line. The order matters to tests that
  // compare the file with extra + kMainConfig.
  void Configure(const std::string& extra) {
    WriteFile(dir_.File("tolm.cfg"), extra + kMainConfig);
  }

  // The clock is fixed so that dates written by the run, such as that of a queued request, can be
  // compared literally.
  RunResult Scan() { return RunAt("2026-12-24 10:00:00", {"SCAN"}); }

  // The subjects of netmail/2.msg onwards, as far as they exist.
  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    // Counting stops at the first missing number. It starts at 2 because most tests put a single
    // request in 1.msg; with more requests, the list also holds the subjects of those requests.
    for (int n = 2; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      subjects.push_back(Netmail(n).subject);
    }
    return subjects;
  }
};

// Every new command in one request, as a node used to other robots would send them.
const char kNewCommands[] =
    "%FOO bar\r%PWD newpass\r%INFO\r%RULES COMP.OS\r-COMP.OS\r";

TEST_F(PeerCommandsTest, WithoutTheKeywordsTheNewCommandsAreIgnoredAsBefore) {
  Put("1.msg", Request(10, "secret", kNewCommands));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  // One message means one receipt and no report. The receipt answers only the unlink, the last of
  // the five lines, and the unchanged configuration shows that %PWD did nothing.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Recipe of Request"}));
  EXPECT_EQ(Body(Netmail(2)), Receipt({"COMP.OS  .....  Unlinked"}));
  EXPECT_EQ(File("tolm.cfg"), kMainConfig);
}

TEST_F(PeerCommandsTest, UnknownCommandsAreAnsweredWithTheirKeywordAlone) {
  Configure("AnswerUnknown\n");
  // Covers a keyword with arguments, a bare percent sign, an overlong keyword and one with a
  // control byte. The known %LIST at the end shows that unknown lines do not stop the request.
  Put("1.msg", Request(10, "secret",
                       "%FOO bar secret\r%\r%AVERYLONGKEYWORDINDEEDMORE x\r%X\x02Y z\r"
                       "%LIST\r"));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  // The receipt is 3.msg because the %LIST report is written before it. Names are filled with dots
  // to 16 columns: %FOO takes 4, two blanks, 8 dots and two blanks. The long keyword is cut to 20
  // characters, percent sign included, and so overruns the column. The control byte shows as a
  // question mark.
  EXPECT_EQ(Body(Netmail(3)), Receipt({"%FOO  ........  Unknown command",
                                        "%  ...........  Unknown command",
                                        "%AVERYLONGKEYWORDIND   Unknown command",
                                        "%X?Y  ........  Unknown command",
                                        "%LIST  .......  Report Created"}));
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" + %FOO  ........  Unknown command\n"), std::string::npos) << log;
  // The log, like the receipt, gets the keyword without its arguments: a mistyped command might
  // have a password behind it.
  EXPECT_EQ(log.find("bar"), std::string::npos) << log;
}

// Every file of the hub but the main configuration, the request itself and the backup of the
// old configuration, joined with the console output.
std::string WrittenElsewhere(const std::map<std::string, std::string>& files, const RunResult& r) {
  std::string all = r.out + r.err;
  for (const auto& [name, bytes] : files) {
    if (name != "tolm.cfg" && name != "netmail/1.msg") all += bytes;
  }
  return all;
}

TEST_F(PeerCommandsTest, PwdChangesTheNodeLineAndNeverShowsTheNewPassword) {
  // QuoteOriginal makes the receipt repeat the request, the place where a new password would most
  // easily come back in readable form.
  const std::string extra = "PasswordChange\nQuoteOriginal\n";
  Configure(extra);
  // Six lines that must be denied, then one that is accepted: no word at all, two words, a quote,
  // a semicolon, a control byte and a word of 41 characters. A quote or a semicolon has a meaning
  // of its own in the configuration, so such a word could not simply be written into the Node
  // line.
  Put("1.msg", Request(10, "secret",
                       "%pwd\r%PWD has blank\r%PWD a\"b\r%PWD x;y\r%PWD a\x02z\r"
                       "%PWD 12345678901234567890123456789012345678901\r%PWD N3w-Pass!\r"));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> denied(6, "%PWD  ........  Denied");
  std::vector<std::string> lines = denied;
  lines.push_back("%PWD  ........  Accepted");
  // The quoted lines keep the keyword but show eight asterisks whatever the length of the word,
  // and denied words are hidden too. The first line has nothing to hide and is quoted as it came.
  lines.insert(lines.end(), {"", " ---- Original message follows ----", "%pwd", "%PWD ********",
                             "%PWD ********", "%PWD ********", "%PWD ********", "%PWD ********",
                             "%PWD ********", " ---- End of original message ----"});
  EXPECT_EQ(Body(Netmail(2)), Receipt(lines));
  // Only the password word is exchanged in the expected text, so comparing the whole file also
  // proves that every other byte, the extra keywords included, was kept.
  std::string expected = extra + kMainConfig;
  const std::string oldLine = "Node 2:50/10 secret AB";
  expected.replace(expected.find(oldLine), oldLine.size(), "Node 2:50/10 N3w-Pass! AB");
  EXPECT_EQ(File("tolm.cfg"), expected);
  const std::string elsewhere = WrittenElsewhere(Snapshot(), r);
  EXPECT_EQ(elsewhere.find("N3w-Pass!"), std::string::npos);
  EXPECT_NE(File("tolm.log").find(" * Password of 2:50/10.0 changed by its request\n"),
            std::string::npos);

  // The next run knows only the new password.
  Put("3.msg", Request(10, "secret", "%LIST\r"));
  // The new password is given in lower case on purpose: passwords match whatever their case.
  Put("4.msg", Request(10, "n3w-pass!", "%QUEUE\r"));
  ASSERT_EQ(Scan().exitCode, 1);
  // 3.msg and 4.msg are the new requests, so the answers start at 5: the refusal of the old
  // password, then the %QUEUE report as 6.msg and its receipt as 7.msg.
  EXPECT_EQ(Netmail(5).subject, "Request failed -- invalid password");
  EXPECT_EQ(Body(Netmail(7)), Receipt({"%QUEUE  ......  Report Created", "",
                                        " ---- Original message follows ----", "%QUEUE",
                                        " ---- End of original message ----"}));
}

// A node's password is its own to change: a sender that RemoteMaintenance lets act for it
// through %FROM cannot set it, and the target's line stays as it was.
TEST_F(PeerCommandsTest, PwdThroughFromIsDenied) {
  // The pair is allowed, so %FROM itself is accepted and the denial can only come from %PWD.
  Configure("PasswordChange\nRemoteMaintenance 2:50/10 2:50/20\n");
  Put("1.msg", Request(10, "secret", "%FROM 2:50/20\r%PWD takenover\r"));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(Body(Netmail(2)),
            Receipt({"2:50/20.0  ...  %FROM Accepted", "%PWD  ........  Denied"}));
  EXPECT_NE(File("tolm.cfg").find("Node 2:50/20 OtherPass A"), std::string::npos);
  EXPECT_EQ(File("tolm.cfg").find("takenover"), std::string::npos);
  // A denied command still counts as answered: the request is marked received and is not carried
  // out again by the next run.
  EXPECT_TRUE(Received("1.msg"));
}

TEST_F(PeerCommandsTest, PwdTakesEffectOnlyWithTheSave) {
  Configure("PasswordChange\n");
  std::string filler;
  // Each filler line is 43 bytes, so 400 of them make 17200 bytes, more than the 16384 the run may
  // write to one file. Saving the changed configuration must therefore fail, while small files
  // such as the log can still be written.
  for (int i = 0; i < 400; ++i) filler += "; a comment line that makes the file large\n";
  const std::string main = std::string("PasswordChange\n") + kMainConfig + filler;
  WriteFile(dir_.File("tolm.cfg"), main);
  Put("1.msg", Request(10, "secret", "%PWD newpass\r"));
  RunResult r = RunTolmLimited(dir_.path(), {"SCAN"}, RunLimits{.fileSizeLimit = 16384});
  // With the save failed, nothing may claim success: the old file stays whole, no receipt is sent
  // and the request stays unreceived, so a later run can take it up again.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(File("tolm.cfg"), main);
  EXPECT_FALSE(Received("1.msg"));
  EXPECT_FALSE(Exists("netmail/2.msg"));
  EXPECT_EQ(File("tolm.log").find("newpass"), std::string::npos);
}

TEST_F(PeerCommandsTest, PwdRewritesTheWordWhereverTheLineHasIt) {
  struct Case {
    const char* line;
    const char* rewritten;
  };
  // The rows vary what surrounds the password: tabs and quotes, several blanks with an address
  // without zone, nothing after it, and another case with trailing blanks. Spacing stays as it
  // was, but quotes around the old password go with it.
  const Case cases[] = {
      {"Node 2:50/10\t\"secret\"\tAB +R", "Node 2:50/10\tnewpass\tAB +R"},
      {"Node   50/10   secret", "Node   50/10   newpass"},
      // The password as the last word: its line ends as every rewritten line does (LF).
      {"Node 2:50/10 secret", "Node 2:50/10 newpass"},
      {"node 2:50/10 SECRET AB \"Joe Sysop\"   ", "node 2:50/10 newpass AB \"Joe Sysop\"   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string head = "PasswordChange\nAddress 2:50/1\nAlias Tolm\nNetMail netmail\n"
                             "SquishCfg Squish.cfg\nEchoArea COMP.OS A \"Operating systems\"\n";
    // The Node line ends in CR LF and is followed by a comment line, so the comparison shows both
    // the new line ending and that the text after it stays in place.
    WriteFile(dir_.File("tolm.cfg"), head + c.line + "\r\n; end\n");
    // Removes the mail of the row before, so that the request can be 1.msg again.
    for (const auto& entry : fs::directory_iterator(dir_.File("netmail"))) fs::remove(entry);
    Put("1.msg", Request(10, "secret", "%PWD newpass\r"));
    ASSERT_EQ(Scan().exitCode, 1);
    EXPECT_EQ(File("tolm.cfg"), head + c.rewritten + "\n; end\n");
  }
}

TEST_F(PeerCommandsTest, InfoSendsTheNodesOwnSettingsAndNoPassword) {
  Configure("InfoReport\nPasswordChange\n");
  // The order matters: the area request is queued before %INFO runs, so the report already counts
  // it. The second %INFO gets no second report.
  Put("1.msg", Request(10, "secret", "+NEW.AREA\r%PWD n3wpass\r%INFO\r%INFO\r"));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Remote request operation report",
                                                   "Recipe of Request", "uppw"}));
  // The two active links come from Squish.cfg, COMP.OS and RU.LINUX.TALK; the passive one is
  // ECHO.B from the main configuration.
  EXPECT_EQ(Body(Netmail(2)),
            BodyOf({"Settings of node 2:50/10.0", "--------------------------",
                    "Address          2:50/10.0", "Sysop            Joe Sysop",
                    "Groups           AB", "Flags            R", "Active links     2",
                    "Passive links    1", "Passive groups   B", "Queued requests  1",
                    "  NEW.AREA at 2:50/99.0 - 24-Dec-26@10:00:00"}));
  for (const char* password : {"secret", "OtherPass", "uppw", "n3wpass"}) {
    // Only the report and the receipt are searched. The third message, 4.msg, goes to the uplink
    // and must carry that uplink's password as its subject.
    for (int n : {2, 3}) {
      const TestMsg msg = Netmail(n);
      EXPECT_EQ((msg.subject + msg.text).find(password), std::string::npos) << n << password;
    }
  }
  EXPECT_EQ(Body(Netmail(3)), Receipt({"NEW.AREA  ....  Requested from 2:50/99.0",
                                        "%PWD  ........  Accepted",
                                        "%INFO  .......  Report Created",
                                        "%INFO  .......  Duplicate"}));
}

// A passive link in a mandatory area is a link the node keeps: an unlink by tag, by pattern
// and of its groups all answer "Mandatory", and the passive link stays.
TEST_F(PeerCommandsTest, APassiveLinkInAMandatoryAreaIsAnsweredAlikeByEveryUnlink) {
  Configure("Mandatory ECHO.B\nPatterns Yes\n");
  Put("1.msg", Request(10, "secret", "-ECHO.B\r-ECHO.*\r-%ALL\r"));
  ASSERT_EQ(Scan().exitCode, 1);
  // The tag and the pattern give one line each; the unlink of all areas gives the last three, in
  // the order of the configuration.
  EXPECT_EQ(Body(Netmail(2)), Receipt({"ECHO.B  ......  Mandatory", "ECHO.B  ......  Mandatory",
                                        "COMP.OS  .....  Unlinked", "ECHO.B  ......  Mandatory",
                                        "RU.LINUX.TALK   Unlinked"}));
  EXPECT_NE(File("tolm.cfg").find("EchoArea ECHO.B B \"Group B\" 50/10\n"), std::string::npos);
}

TEST_F(PeerCommandsTest, MandatoryAreasStayWhateverTheRequestButTheSysopMayUnlink) {
  Configure("Mandatory COMP.OS RU.*\nPatterns Yes\n");
  Put("1.msg", Request(10, "secret", "-COMP.OS\r-RU.*\r%PASSIVE\r-%ALL\r-comp.os\r"));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Body(Netmail(2)), Receipt({"COMP.OS  .....  Mandatory",
                                        "RU.LINUX.TALK   Mandatory",
                                        "COMP.OS  .....  Mandatory",
                                        "RU.LINUX.TALK   Mandatory",
                                        "COMP.OS  .....  Mandatory",
                                        "ECHO.B  ......  Unlinked",
                                        "RU.LINUX.TALK   Mandatory",
                                        "comp.os  .....  Mandatory"}));
  EXPECT_EQ(File("Squish.cfg"), kSquishConfig);
  // The passive link of ECHO.B is gone. The line was rewritten with tabs between its fields,
  // unlike an untouched line, which keeps its blanks.
  EXPECT_NE(File("tolm.cfg").find("EchoArea ECHO.B B\t\"Group B\"\t\t\n"), std::string::npos)
      << File("tolm.cfg");

  // The sysop's own command line still can.
  RunResult unlink = HubDir::Run({"UNLINK", "2:50/10", "-aCOMP.OS"});
  EXPECT_EQ(unlink.out.find("Mandatory"), std::string::npos) << unlink.out;
  EXPECT_EQ(File("Squish.cfg").find("EchoArea COMP.OS msgbase/compos -$ 2:50/10"),
            std::string::npos)
      << File("Squish.cfg");
}

TEST_F(PeerCommandsTest, RulesGoWithTheFirstLinkOfARunAndAgainWhenAsked) {
  Configure("RulesPath rules\n");
  fs::create_directories(dir_.File("rules/RU.LINUX.TALK"));  // a directory is no rules file
  WriteFile(dir_.File("rules/comp.os"), "Be kind.\n\x01INTL 1:1/1 2:2/2\nNo ads.\n");
  // The file's name may differ from the tag in case and may end in .RUL; the file for COMP.OS
  // above has no ending.
  WriteFile(dir_.File("rules/Ru.Linux.Talk.RUL"), "Talk about Linux.\n");
  // A link is no rules file either: it could name any file of the system.
  WriteFile(dir_.File("secret"), "root:x:0:0\n");
  fs::create_symlink("../secret", dir_.File("rules/ECHO.B"));
  // Node 20 is not yet linked to COMP.OS, so the first line is a real link and sends the rules.
  // Linking again after the unlink sends nothing, the first %RULES sends them once more, and the
  // same tag in lower case is a duplicate.
  Put("1.msg", RequestMsg({.net = 50, .node = 20, .from = "Ann Other", .subject = "OtherPass",
                           .dateTime = "24 Dec 26  10:00:00",
                           .text = "+COMP.OS\r-COMP.OS\r+COMP.OS\r%RULES COMP.OS\r"
                                   "%rules comp.os\r%RULES RU.LINUX.TALK\r%RULES ECHO.B\r"
                                   "%RULES NO.SUCH\r"}));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Rules of COMP.OS", "Rules of COMP.OS",
                                                   "Rules of RU.LINUX.TALK",
                                                   "Recipe of Request"}));
  // Sent unchanged, but for the 0x01 that would start a kludge of the hub's message.
  EXPECT_EQ(Body(Netmail(2)), BodyOf({"Be kind.", "?INTL 1:1/1 2:2/2", "No ads."}));
  EXPECT_EQ(Netmail(2).toName, "Ann Other");
  EXPECT_EQ(Body(Netmail(4)), BodyOf({"Talk about Linux."}));
  EXPECT_EQ(Body(Netmail(5)), Receipt({"COMP.OS  .....  Linked",
                                        "COMP.OS  .....  Unlinked",
                                        "COMP.OS  .....  Linked",
                                        "COMP.OS  .....  %RULES Report Created",
                                        "comp.os  .....  %RULES Duplicate",
                                        "RU.LINUX.TALK   %RULES Report Created",
                                        "ECHO.B  ......  %RULES No rules",
                                        "NO.SUCH  .....  %RULES No rules"}));
}

// Rules are bounded per node and run, not per request: many requests of %RULES lines get at
// most RulesLimit files and its kilobytes, the rest answered so; 100 files and 4 MB without
// the keyword.
TEST_F(PeerCommandsTest, RulesSentToANodeAreBoundedPerRun) {
  struct Case {
    const char* keywords;
    int requests;
    size_t rulesSent;
    const char* lastReceiptLine;  // of the last request
  };
  // In the first row, one request uses up all three files and the second gets none. In the second,
  // 2001 bytes are too many, but 18 and 9 fit. In the third, 40 requests ask for 120 files: 33
  // requests take 99, the 34th takes the last one.
  const Case cases[] = {
      {"RulesLimit 3\n", 2, 3, "ECHO.B  ......  %RULES Not sent: rules limit reached"},
      // COMP.OS's 2 KB do not fit one kilobyte; the small files still go.
      {"RulesLimit 100 1\n", 1, 2, "ECHO.B  ......  %RULES Report Created"},
      {"NodeRequests 40\n", 40, 100, "ECHO.B  ......  %RULES Not sent: rules limit reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords);
    // Mail and log must go before each row: the answers are counted from the message numbers, and
    // the log is searched for a line of this run alone.
    fs::remove_all(dir_.File("netmail"));
    fs::remove(dir_.File("tolm.log"));
    mkdir(dir_.File("netmail").c_str(), 0755);
    Configure(std::string("RulesPath rules\n") + c.keywords);
    WriteFile(dir_.File("rules/comp.os"), std::string(2000, 'x') + "\n");
    WriteFile(dir_.File("rules/Ru.Linux.Talk.RUL"), "Talk about Linux.\n");
    WriteFile(dir_.File("rules/ECHO.B"), "Group B.\n");
    for (int i = 1; i <= c.requests; ++i) {
      Put(std::to_string(i) + ".msg",
          Request(10, "secret", "%RULES COMP.OS\r%RULES RU.LINUX.TALK\r%RULES ECHO.B\r"));
    }
    ASSERT_EQ(Scan().exitCode, 1);
    size_t rules = 0;
    std::vector<std::string> lastReceipt;
    // Answers are numbered after the requests, so 40 requests put the first one in 41.msg. Each
    // receipt found replaces the one before, which leaves that of the last request.
    for (int n = c.requests + 1; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      const TestMsg msg = Netmail(n);
      if (msg.subject.rfind("Rules of ", 0) == 0) ++rules;
      if (msg.subject == "Recipe of Request") lastReceipt = Body(msg);
    }
    EXPECT_EQ(rules, c.rulesSent);
    EXPECT_NE(std::find(lastReceipt.begin(), lastReceipt.end(), c.lastReceiptLine),
              lastReceipt.end());
    const std::string log = File("tolm.log");
    const std::string line = " * RulesLimit of ";
    EXPECT_EQ(log.find(line), log.rfind(line));  // once per node and run
  }
}

// A rules folder that cannot be read (missing, or a file in its place) sends no rules, and
// says so: one level-0 line per run, and CHECK names it.
TEST_F(PeerCommandsTest, ARulesFolderThatCannotBeReadIsLoggedAndChecked) {
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "a file in its place" : "missing");
    // remove_all takes away a folder or a plain file alike and accepts that nothing is there, so
    // both passes start without a rules folder.
    fs::remove_all(dir_.File("rules"));
    fs::remove_all(dir_.File("netmail"));
    fs::remove(dir_.File("tolm.log"));
    mkdir(dir_.File("netmail").c_str(), 0755);
    if (file) WriteFile(dir_.File("rules"), "not a folder\n");
    Configure("RulesPath rules\n");
    // Two occasions to send rules, one asked for and one from a new link, so that the single log
    // line expected below is really once per run and not once per attempt.
    Put("1.msg", Request(10, "secret", "%RULES COMP.OS\r+ECHO.B\r"));
    ASSERT_EQ(Scan().exitCode, 1);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"Recipe of Request"});
    const std::string log = File("tolm.log");
    const std::string line = " * RulesPath rules cannot be read: no rules are sent\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The line was found just above, so equal first and last positions mean that it occurs exactly
    // once.
    EXPECT_EQ(log.find(line), log.rfind(line));
    // Run needs the HubDir qualifier because testing::Test has a member of that name too, and the
    // plain name would be ambiguous.
    RunResult check = HubDir::Run({"CHECK"});
    EXPECT_NE(check.out.find("RulesPath rules cannot be read: no rules are sent"),
              std::string::npos)
        << check.out;
  }
}

TEST_F(PeerCommandsTest, EveryKeywordOnARunOfSeveralRequestsLeavesFilesThatCheckPasses) {
  Configure("AnswerUnknown\nPasswordChange\nInfoReport\nMandatory COMP.OS\nPatterns Yes\n"
            "RulesPath rules\nQuoteOriginal\nRemoteMaintenance 2:50/10 2:50/20\nAvailCommand\n"
            "RefusalNotice 2:50/1 \"Hub Sysop\"\nLogStamp\n");
  WriteFile(dir_.File("rules/COMP.OS.rul"), "Stay on topic.\n");
  // CHECK must pass before the run as well, so that a complaint afterwards can be put down to what
  // the run wrote.
  ASSERT_EQ(HubDir::Run({"CHECK"}).exitCode, 0);
  Put("1.msg", Request(10, "secret -l", "%PWD Fresh-Secret\r%INFO\r-COMP.OS\r%FOO\r-ECHO.B\r"));
  Put("2.msg", RequestMsg({.net = 50, .node = 20, .from = "Ann Other", .subject = "OtherPass",
                           .dateTime = "24 Dec 26  10:00:00",
                           .text = "+COMP.OS\r%RULES COMP.OS\r%AVAIL\r+NEW.AREA\r%QUEUE\r"}));
  // This request uses the password that 1.msg sets earlier in the same run, so a change already
  // holds for the requests after it. The order of the message numbers is therefore part of the
  // test.
  Put("3.msg", Request(10, "Fresh-Secret", "%FROM 2:50/20\r-RU.LINUX.TALK\r%PWD Other-Try\r"));
  // A wrong password, there to give the sysop's notice of refused requests something to report.
  Put("4.msg", RequestMsg({.net = 50, .node = 20, .from = "Ann Other", .subject = "guess",
                           .dateTime = "24 Dec 26  10:00:00", .text = "%LIST\r"}));
  ASSERT_EQ(Scan().exitCode, 1);
  for (const char* name : {"1.msg", "2.msg", "3.msg", "4.msg"}) EXPECT_TRUE(Received(name)) << name;
  // The maintainer unlinked its target, not itself; the password stays the target's.
  EXPECT_NE(File("Squish.cfg").find("EchoArea RU.LINUX.TALK msgbase/linux -$\t 10\n"),
            std::string::npos)
      << File("Squish.cfg");
  EXPECT_NE(File("tolm.cfg").find("Node 2:50/20 OtherPass A"), std::string::npos);
  const std::vector<std::string> subjects = Subjects();
  EXPECT_NE(std::find(subjects.begin(), subjects.end(), "Refused requests"), subjects.end());
  RunResult check = HubDir::Run({"CHECK"});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(File("tolm.cfg").find("Node 2:50/10 Fresh-Secret AB +R"), std::string::npos);
  for (const auto& [name, bytes] : Snapshot()) {
    // These three files hold the words rightly: the configuration stores the new password, 1.msg
    // asked for it, and 3.msg has it as its subject and the denied word in its text.
    if (name == "tolm.cfg" || name == "netmail/1.msg" || name == "netmail/3.msg") continue;
    EXPECT_EQ(bytes.find("Fresh-Secret"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("Other-Try"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tolm::test
