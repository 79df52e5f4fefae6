// Rescans carried out by the robot: requests with counts and days on a Squish base and a
// *.MSG area, the packet in the outbound read back, the RESCAN command word, the dry run, and
// the unchanged rescan.cmd behaviour without the keyword.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/robot_rescan_fixture.h"
#include "support/crashmail.h"
#include "support/expected_output.h"

namespace tolm::test {
namespace {

TEST_F(RobotRescanTest, EverySyntaxOnBothKindsOfBase) {
  // A second line for an area is a duplicate: each area is rescanned once per node and run.
  Put("1.msg", Request(50, 10, "secret",
                       "%RESCAN COMP.OS R=1\r#ECHO.B /r=1\r%RESCAN COMP.OS 50\r"
                       "#ECHO.B D=3\r#comp.os\r#PASS.AREA R=2\r#NOT.HERE R=5\r#NO.BASE\r"));
  RunResult r = ScanAt(std::string(kMainConfig) + kRobot);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // The request is 1.msg, so the receipt is the next number, 2.msg. Names match without regard to
  // case, yet the receipt repeats the node's spelling, as "comp.os" shows. In these lines the name
  // column is 12 wide: COMP.OS with 7 letters leaves 5 places, filled by a dot between two pairs
  // of blanks, while NOT.HERE with 8 leaves 4 and gets blanks alone.
  EXPECT_EQ(Body(Netmail("2.msg")),
            Receipt({"COMP.OS  .  %RESCAN Accepted", "ECHO.B  ..  %RESCAN Accepted",
                     "COMP.OS  .  %RESCAN Duplicate", "ECHO.B  ..  %RESCAN Duplicate",
                     "comp.os  .  %RESCAN Duplicate", "PASS.AREA   %RESCAN Denied",
                     "NOT.HERE    %RESCAN Denied", "NO.BASE  .  %RESCAN Denied",
                     "    (the message base of this area cannot be read)"}));
  EXPECT_FALSE(Exists("rescan.cmd"));
  EXPECT_FALSE(Exists("outbound/0032000a.bsy"));
  EXPECT_FALSE(Exists("tolm.rsq"));
  // The flow file's name is net and node as four hex digits each: 50 is 0032 and 10 is 000a.
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  // The first line for an area decides, so R=1 holds for both areas in spite of the later "50" and
  // "D=3". Each gives its newest message, and both areas share one packet.
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 5", "Msg 4"}));
  const std::string& text = packets[0].messages[0].text;
  // The stored SEEN-BY "50/1 20" gains the receiving node 10 in sorted place, and our node 1 is
  // added to the PATH. The RESCANNED line comes before the message's own MSGID.
  EXPECT_EQ(text, std::string("AREA:COMP.OS\r\x01RESCANNED 2:50/1.0\r\x01MSGID: 2:50/20 105\r"
                              "Text 5\rSEEN-BY: 50/1 10 20\r\x01PATH: 50/20 1\r"));
  // This message was stored without a PATH and with "50/20" alone in its SEEN-BY, so the PATH line
  // is created here, and both 1 and 10 are added to the SEEN-BY.
  EXPECT_EQ(packets[0].messages[1].text,
            std::string("AREA:ECHO.B\r\x01RESCANNED 2:50/1.0\r\x01MSGID: 2:50/20 204\rBody\r"
                        "SEEN-BY: 50/1 10 20\r\x01PATH: 50/1\r"));
  // The base was only read.
  EXPECT_NE(File("tolm.log").find("NO.BASE: its message base msg/nobase cannot be read"),
            std::string::npos);

  // The other forms, one run each.
  struct Case {
    const char* line;
    std::vector<std::string> receipt;
    std::vector<std::string> subjects;
  };
  // A count of 50 is cut to the cap of 3, which gives Squish 3 to 5, and no count at all means the
  // default of 2, Squish 4 and 5. For D=3 the clock stands at 26 Dec 12:00: Msg 4 of 24 Dec 09:00
  // is 51 hours old and is sent, while Msg 3 of 23 Dec 09:00 is 75 hours old, over the 72 of three
  // days. Messages go out oldest first.
  const Case cases[] = {
      {"%RESCAN COMP.OS 50",
       {"COMP.OS  .  %RESCAN Accepted", "    (at most 3 messages: the limit of this system)"},
       {"Squish 3", "Squish 4", "Squish 5"}},
      {"#ECHO.B D=3", {"ECHO.B  ..  %RESCAN Accepted"}, {"Msg 4"}},
      {"#COMP.OS", {"COMP.OS  .  %RESCAN Accepted"}, {"Squish 4", "Squish 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this, the flow file would still name the packets of the run before, and the count of
    // one packet would fail. Emptying netmail makes the request 1.msg and its receipt 2.msg again.
    fs::remove(dir_.File("outbound/0032000a.flo"));
    fs::remove_all(dir_.File("netmail"));
    fs::create_directories(dir_.File("netmail"));
    Put("1.msg", Request(50, 10, "secret", std::string(c.line) + "\r"));
    ASSERT_EQ(ScanAt(std::string(kMainConfig) + kRobot).exitCode, 3);
    EXPECT_EQ(Body(Netmail("2.msg")), Receipt(c.receipt));
    packets = FlowPackets("outbound/0032000a.flo");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Subjects(packets[0]), c.subjects);
  }
}

TEST_F(RobotRescanTest, AnotherZoneFromItsOwnAddressAndTheCommandWord) {
  // The INTL line carries the zones, destination first: Request itself takes only net and node, so
  // without it nothing would say that 10/30 is in zone 1.
  Put("1.msg", Request(10, 30, "far", "\x01INTL 1:10/1 1:10/30\r#COMP.OS R=1\r"));
  RunResult r = ScanAt(std::string(kMainConfig) + kRobot);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // Zone 2, that of the first Address line, uses the plain outbound directory, and zone 1 gets the
  // same name with its number in three hex digits as extension. Node 10/30 becomes 000a001e.
  std::vector<TestPacket> packets = FlowPackets("outbound.001/000a001e.flo");
  ASSERT_EQ(packets.size(), 1u);
  // In a packet header the word at offset 0 is the origin node and the word at 20 the origin net,
  // so the two checks together show that the packet comes from 10/1 and not from 50/1.
  EXPECT_EQ(WordAt(packets[0].header, 0), 1);    // from 1:10/1
  EXPECT_EQ(WordAt(packets[0].header, 20), 10);  // origin net
  // The 39 characters are 13 for the AREA line, 20 for the RESCANNED line and 6 for the start of
  // the MSGID line, the control bytes and returns counted in.
  EXPECT_EQ(packets[0].messages[0].text.substr(0, 39),
            std::string("AREA:COMP.OS\r\x01RESCANNED 1:10/1.0\r\x01MSGID"));

  // This run reads the tolm.cfg that ScanAt wrote above, and so has the cap of 3. The 9 asked for
  // with -r is cut for each area separately, which gives two notes and six messages, in the order
  // of the -a list.
  RunResult cmd = RunAt("2026-12-26 12:00:00", {"RESCAN", "2:50/10", "-aCOMP.OS,ECHO.B", "-r9"});
  EXPECT_EQ(cmd.exitCode, 2) << cmd.err;
  EXPECT_EQ(cmd.out, std::string(kBanner) +
                         "reading tolm.cfg ...\nreading Squish.cfg ...\n\n"
                         "COMP.OS  .  %RESCAN Accepted\n"
                         "    (at most 3 messages: the limit of this system)\n"
                         "ECHO.B  ..  %RESCAN Accepted\n"
                         "    (at most 3 messages: the limit of this system)\n"
                         "exit code = 2\n");
  packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 3", "Squish 4", "Squish 5",
                                                            "Msg 2", "Msg 3", "Msg 4"}));
}

// The sysop's command word refuses what the node's own request would be refused, each area
// with its result line, and sends nothing then.
TEST_F(RobotRescanTest, TheCommandWordRefusesWhatARequestWould) {
  // GRP.C is in group C and node 2:50/10 has only A and B. The area points at the readable base of
  // COMP.OS, so its refusal can only come from the group.
  WriteFile(dir_.File("tolm.cfg"),
            std::string(kMainConfig) + "EchoArea GRP.C C \"Group C\"\n" + kRobot);
  WriteFile(dir_.File("Squish.cfg"), std::string(kSquishConfig) + "EchoArea GRP.C msg/compos -$\n");
  const std::string head =
      std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n\n";
  RunResult noFlag = RunAt("2026-12-26 12:00:00", {"RESCAN", "2:50/20", "-aCOMP.OS", "-d3"});
  EXPECT_EQ(noFlag.exitCode, 0) << noFlag.err;
  EXPECT_EQ(noFlag.out, head +
                            "COMP.OS  .  %RESCAN Denied\n"
                            "    (the node has no flag R)\n"
                            "exit code = 0\n");
  // An area outside the node's groups, one without a base and an unknown one are refused without a
  // reason line; the unreadable base gets one, and its path goes to stderr.
  RunResult refused = RunAt("2026-12-26 12:00:00",
                            {"RESCAN", "2:50/10", "-aGRP.C,PASS.AREA,NOT.HERE,NO.BASE"});
  EXPECT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_EQ(refused.out, head +
                             "GRP.C  ...  %RESCAN Denied\n"
                             "PASS.AREA   %RESCAN Denied\n"
                             "NOT.HERE    %RESCAN Denied\n"
                             "NO.BASE  .  %RESCAN Denied\n"
                             "    (the message base of this area cannot be read)\n"
                             "exit code = 0\n");
  EXPECT_NE(refused.err.find(" * Rescan of NO.BASE: its message base msg/nobase cannot be read"),
            std::string::npos)
      << refused.err;
  // COMP.OS was a valid target for this node until now. With the Outbound line gone there is no
  // place for the packet, and the cause is found on stderr while the result line just says Denied.
  WriteFile(dir_.File("Squish.cfg"), "EchoArea COMP.OS msg/compos -$ 2:50/20\n");
  RunResult noOutbound = RunAt("2026-12-26 12:00:00", {"RESCAN", "2:50/10", "-aCOMP.OS"});
  EXPECT_EQ(noOutbound.exitCode, 0) << noOutbound.err;
  EXPECT_EQ(noOutbound.out, head + "COMP.OS  .  %RESCAN Denied\nexit code = 0\n");
  EXPECT_NE(noOutbound.err.find("no Outbound line in the tosser's configuration"),
            std::string::npos)
      << noOutbound.err;
  // Nothing clears the outbound between the three runs, so this one check covers them all.
  EXPECT_TRUE(FilesEndingIn(dir_.File("outbound"), ".flo").empty());
}

TEST_F(RobotRescanTest, BusyNodeGetsNothingAndTheDryRunWritesNothing) {
  // An existing .bsy file means that another program is working on this node's outbound. The run
  // must leave the node alone, and the exit code is 1 where a sent rescan gives 3.
  WriteFile(dir_.File("outbound/0032000a.bsy"), "");
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS\r"));
  RunResult r = ScanAt(std::string(kMainConfig) + kRobot);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(Exists("outbound/0032000a.flo"));
  EXPECT_NE(File("tolm.log").find("outbound/0032000a.bsy is held, not sent"), std::string::npos);
  fs::remove(dir_.File("outbound/0032000a.bsy"));

  // The first run used up 2.msg for its receipt, so the new request is 3.msg. It must be in place,
  // and the busy file gone, before the snapshot, or these changes would look like the dry run's
  // work.
  Put("3.msg", Request(50, 10, "secret", "#ECHO.B\r"));
  auto before = Snapshot();
  RunResult dry = ScanAt(std::string(kMainConfig) + kRobot, {"-n"});
  EXPECT_EQ(dry.exitCode, 3) << dry.err;
  EXPECT_NE(dry.out.find("0032000a.flo"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find(".pkt"), std::string::npos) << dry.out;
  auto after = Snapshot();
  // ScanAt itself writes tolm.cfg between the two snapshots, so the file is left out of the
  // comparison.
  after.erase("tolm.cfg");
  before.erase("tolm.cfg");
  EXPECT_EQ(before, after);
}

// Base options are read as the tosser reads them: "-$" with its arguments is a Squish base,
// the last of "-$" and "-f" decides, and the Outbound path is the line's first word.
TEST_F(RobotRescanTest, BaseOptionsAndOutboundWordsAsTheTosserReadsThem) {
  // The subjects prove which kind of base was read: "Squish 5" exists only in the Squish files and
  // "Msg 4" only among the *.MSG files. COMP.OS must come out as Squish for each of these options,
  // and ECHO.B with "-$ -f" as *.MSG, because -f stands last.
  const char* const squishOptions[] = {"-$m500", "-$M", "-$s", "-$d30", "-f -$", "-0x -$m50 -$"};
  for (const char* options : squishOptions) {
    SCOPED_TRACE(options);
    fs::remove_all(dir_.File("outbound"));
    fs::create_directories(dir_.File("outbound"));
    // The word "2" after the path must not become part of the directory's name: the flow file is
    // looked for in plain "outbound".
    WriteFile(dir_.File("Squish.cfg"),
              std::string("Outbound outbound 2\nEchoArea COMP.OS msg/compos ") + options +
                  " 2:50/20\nEchoArea ECHO.B msg/echob -$ -f 2:50/20\n");
    WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + kRobot);
    RunResult r = RunAt("2026-12-26 12:00:00", {"RESCAN", "2:50/10", "-aCOMP.OS,ECHO.B", "-r1"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 5", "Msg 4"}));
  }
}

// A count of 0 would accept every rescan and send nothing: the run names the line and uses
// the default.
TEST_F(RobotRescanTest, ACountOfZeroIsAConfigurationErrorAndTheDefaultHolds) {
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS\r"));
  RunResult r = ScanAt(std::string(kMainConfig) + "RescanByRobot Yes\nRescanCap 0\nRescanDefault 0\n");
  EXPECT_EQ(r.exitCode, 3) << r.err;
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]),
            (std::vector<std::string>{"Squish 2", "Squish 3", "Squish 4", "Squish 5"}));
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find("error in tolm.cfg (16) RescanCap 0: not a number above 0, 100 is used\n"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("error in tolm.cfg (17) RescanDefault 0: not a number above 0, 100 is used\n"),
      std::string::npos)
      << log;
  EXPECT_NE(r.err.find("RescanCap 0: not a number above 0"), std::string::npos) << r.err;
}

TEST_F(RobotRescanTest, ANodeWithoutFlagRIsDenied) {
  // The password is the right one for 2:50/20, so the missing flag R is the reason. The receipt
  // then has one line for the whole command and names no area.
  Put("1.msg", Request(50, 20, "other", "#COMP.OS R=1\r"));
  RunResult r = ScanAt(std::string(kMainConfig) + kRobot);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"%RESCAN  .  Denied"}));
  EXPECT_TRUE(FilesEndingIn(dir_.File("outbound"), ".flo").empty());
}

TEST_F(RobotRescanTest, WithoutTheKeywordRescansGoToTheFileAsBefore) {
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS\r#COMP.OS R=5\r%RESCAN ECHO.B 5\r"));
  // Without RescanByRobot a count is not understood: "COMP.OS R=5" is looked up whole as an area
  // name and denied. The accepted request becomes a line of rescan.cmd, and no packet is made.
  RunResult r = ScanAt(kMainConfig);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Body(Netmail("2.msg")),
            Receipt({"COMP.OS  .  %RESCAN Accepted", "COMP.OS R=5   %RESCAN Denied",
                     "ECHO.B 5    %RESCAN Denied"}));
  EXPECT_EQ(File("rescan.cmd"), "rescan COMP.OS 2:50/10.0\n");
  EXPECT_TRUE(FilesEndingIn(dir_.File("outbound"), ".flo").empty());
}

// The downlink's tosser, with and without a packet password for us: the password of
// Squish.cfg's Password line goes into the packet, and one it does not get is refused.
TEST_F(RobotRescanTest, CrashmailAsTheDownlinkTossesTheRescan) {
  const std::string crashmail = FindCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";
  struct Case {
    const char* ours;    // Squish.cfg's password for the downlink
    const char* theirs;  // the downlink's password for us
    size_t tossed;
  };
  // In the third case the downlink expects a password that our packet does not carry, so none of
  // the two messages may be tossed. It shows that the second case passes because of the Password
  // line.
  for (const Case& c : {Case{"", "", 2}, Case{"SECRET", "SECRET", 2}, Case{"", "SECRET", 0}}) {
    SCOPED_TRACE(c.theirs);
    fs::remove_all(dir_.File("outbound"));
    fs::create_directories(dir_.File("outbound"));
    fs::remove_all(dir_.File("netmail"));
    fs::create_directories(dir_.File("netmail"));
    WriteFile(dir_.File("Squish.cfg"),
              std::string(kSquishConfig) +
                  (*c.ours != '\0' ? "Password 2:50/10 " + std::string(c.ours) + "\n" : ""));
    Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=2\r"));
    ASSERT_EQ(ScanAt(std::string(kMainConfig) + kRobot).exitCode, 3);
    std::string flow = File("outbound/0032000a.flo");
    ASSERT_FALSE(flow.empty());
    // A fresh directory for each case, so that messages tossed in one case are not counted in the
    // next.
    TempDir down;
    const std::string d = down.path();
    fs::create_directories(d + "/areas/test");
    fs::create_directories(d + "/netmail");
    // The downlink also exports COMP.OS to a further node, 2:50/11. That link is there for the
    // last check: rescanned mail must not be sent on, so the downlink's outbound has to stay
    // empty.
    WriteFile(d + "/crashmail.prefs",
              CrashmailBasePrefs(d, "Joe Sysop", "2:50/10.0") + "NODE 2:50/1.0 \"\" \"" + c.theirs +
                  "\"\nNODE 2:50/11.0 \"\" \"\"\n" + "NETMAIL \"NETMAIL\" 2:50/10.0 MSG \"" + d +
                  "/netmail\"\n" + "AREA \"BAD\" 2:50/10.0 MSG \"" + d + "/areas/bad\"\n" +
                  "AREA \"COMP.OS\" 2:50/10.0 MSG \"" + d + "/areas/test\"\n" +
                  "EXPORT 2:50/1.0 2:50/11.0\n");
    // The flow line is "^", the path and a newline. For "^/a.pkt" the newline is at 7, so 6
    // characters from position 1 give "/a.pkt".
    const std::string packet = flow.substr(1, flow.find('\n') - 1);
    fs::copy_file(packet, d + "/inbound/00000001.pkt");
    RunIn(d,
          {crashmail, "SETTINGS", d + "/crashmail.prefs", "TOSSFILE", d + "/inbound/00000001.pkt"});
    EXPECT_EQ(FilesEndingIn(d + "/areas/test", ".msg").size(), c.tossed) << CrashmailOutput(d);
    EXPECT_TRUE(FilesEndingIn(d + "/outb", "").empty()) << CrashmailOutput(d);
  }
}

// A rescan packet survives a power cut as the run's other mail does: its bytes are synced before
// it gets its name, its name and flow line before its step is recorded as done.
TEST_F(RobotRescanTest, ThePacketIsOnTheDiskBeforeItsNameAndItsNameBeforeItsStepIsDone) {
  WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + kRobot);
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
  std::vector<std::string> env = FakeTimeEnv("2026-12-26 12:00:00");
  env.push_back("TOLM_TRACE_FS=" + dir_.File("trace.txt"));
  ASSERT_EQ(RunTolm(dir_.path(), {"SCAN"}, env).exitCode, 3);
  std::vector<std::string> ops;
  const std::string text = ReadFile(dir_.File("trace.txt"));
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    const std::string prefix = dir_.path() + "/";
    // Only the first occurrence of the directory is cut out, so the second path of a rename stays
    // absolute. That is why the packet's new name is tested by its ending further down.
    if (const size_t p = line.find(prefix); p != std::string::npos) line.erase(p, prefix.size());
    ops.push_back(line);
    at = end + 1;
  }
  // A search that finds nothing returns ops.size(), which is larger than any index. A missing
  // operation therefore fails a check where it stands on the left of "less than", but would pass
  // on the right, so those need a check against ops.size() of their own.
  auto find = [&](auto pred, size_t from) {
    for (size_t i = from; i < ops.size(); ++i)
      if (pred(ops[i])) return i;
    return ops.size();
  };
  const size_t named = find([](const std::string& op) {
    return op.rfind("rename outbound/", 0) == 0 && op.ends_with(".pkt");
  }, 0);
  ASSERT_LT(named, ops.size());
  // This keeps the last sync before the rename. If there is none it stays at ops.size(), and the
  // comparison below fails.
  size_t synced = ops.size();
  for (size_t i = 0; i < named; ++i)
    if (ops[i] == "syncfs outbound") synced = i;
  EXPECT_LT(synced, named);
  const size_t flow = find([](const std::string& op) { return op == "open outbound/0032000a.flo"; },
                           named);
  ASSERT_LT(flow, ops.size());
  const size_t flowSynced = find([](const std::string& op) { return op == "syncfs outbound"; }, flow);
  // The step is recorded either by replacing tolm.rsq or by removing it when nothing is pending.
  // The search starts at the flow file, because tolm.rsq is also written earlier, before the
  // packet gets its name.
  const size_t done = find([](const std::string& op) { return op == "replace tolm.rsq" ||
                                                              op == "remove tolm.rsq"; }, flow);
  EXPECT_LT(flowSynced, done);
  EXPECT_LT(done, ops.size());
}

}  // namespace
}  // namespace tolm::test
