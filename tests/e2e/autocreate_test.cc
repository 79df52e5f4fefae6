// AUTOCREATE on small BadArea bases: which messages create which areas, the lines written, the
// queue answered, the notices sent, the messages deleted, and a save that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/crashmail.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// Runs AUTOCREATE as a whole program on a small hub built in a scratch directory, then compares
// the files it leaves with literal text. The fixture writes both configurations, the queue, some
// occupied base names and seven bad messages; a test may alter that setup before its run. Tags
// travel from bad messages through the AutoCreate rules into both configurations, and after a save
// come queue answers, create requests and announcements. Because the directory lasts for the whole
// test, a second run meets what the first one left. The texts below are used both as input and as
// the start of expected output, so a change to one shifts several expectations.
const char kMain[] =
    "Address 2:50/1\n"
    "NetMail netmail\n"
    "NetFile outbound\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 uppw A +F\n"
    "Node 2:50/20 pw20 A\n"
    "Node 2:50/30 pw30 A +F\n"
    "Node 2:50/40 pw40 A\n"
    "AutoCreate 2:50/10 A * -$ msgbase HPFS \"2:50/40\" \"TEST.AREA 2:50/40\"\n"
    "AutoCreate 2:50/10.1 B * -$ msgbase CRC \"\" \"\"\n"
    "AutoCreate 2:50/11 A * -$ msgbase FAT \"\" \"\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n";
// TOSSER.ONLY stands here but not in kMain. That gives the "undefined in Tolm.Cfg" line on
// reading, and its bad message is still answered with "allready exists": being known to one
// configuration is enough to block a creation.
const char kSquish[] =
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.OS msgbase/COMP-OS -$ 10 20\n"
    "EchoArea TOSSER.ONLY msgbase/TOSSER-ONLY -$\n";
// NEW.ECHO is asked for twice, in different case, by 2:50/20 and 2:50/40, so that one new area
// must answer both entries. OTHER.TAG matches no bad message and has to survive each run.
const char kQueue[] =
    "2:50/20.0 2:50/10.0 NEW.ECHO 05-Jan-95@14:03:07\n"
    "2:50/20.0 2:50/10.0 OTHER.TAG 07-Jan-95@01:02:03\n"
    "2:50/40.0 2:50/10.0 new.echo 06-Jan-95@10:11:12\n";

// What the first run's reading and scan write to the log, whatever becomes of the save.
const char kScanLog[] =
    " * AREA TOSSER.ONLY undefined in Tolm.Cfg\n"
    "Scanning bad\n"
    "fido: MSGID:  2:50/11.0\n"
    " ! BadMsg 2:50/10.0 NEW.ECHO\n"
    " + Created Area NEW.ECHO for 2:50/10.0\n"
    " ! BadMsg 2:50/10.1 abc\n"
    " + Created Area abc for 2:50/10.1\n"
    " ! BadMsg 2:50/10.0 new.echo\n"
    " + Created Area new.echo for 2:50/10.0\n"
    " ! BadMsg 2:50/11.0 COMP.LANG.C\n"
    " + Created Area COMP.LANG.C for 2:50/11.0\n"
    " ! BadMsg 2:50/10.0 TOSSER.ONLY\n"
    " + Area TOSSER.ONLY allready exists\n"
    " ! BadMsg 2:50/10.0 'NEW.?[2J' is no area tag\n";

// A directory that does not exist gives the same empty list as an empty one, so a check for
// emptiness passes in both cases.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order; without the sort, comparisons with a fixed list would
  // depend on the file system.
  std::sort(names.begin(), names.end());
  return names;
}

// Uplink 2:50/10 (flag F) and its point 10.1 feed new areas, 2:50/11 too; 2:50/20 and
// 2:50/40 asked for NEW.ECHO through the queue; 2:50/30 wants every new area (flag F).
class AutoCreateRunTest : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this layout is fresh every time. The bad
  // directory is not created here: WriteFile makes it along with the first message.
  AutoCreateRunTest() {
    WriteFile(dir_.File("tolm.cfg"), kMain);
    WriteFile(dir_.File("Squish.cfg"), kSquish);
    WriteFile(dir_.File("tolm.que"), kQueue);
    fs::create_directories(dir_.File("netmail"));
    fs::create_directories(dir_.File("outbound"));
    // NEW-ECHO and NEW-ECHO0 are taken: a directory, and the files of a message base.
    fs::create_directories(dir_.File("msgbase/NEW-ECHO"));
    WriteFile(dir_.File("msgbase/NEW-ECHO0.sqd"), "x");
    WriteFile(dir_.File("msgbase/NEW-ECHO0.sqi"), "x");
    // The MSGID names node 11 while the header says node 10. The expected log reports 2:50/10.0,
    // so the header decides who sent the message and thus which rule applies.
    BadMsg("1.msg", "\x01MSGID: 2:50/11 1234abcd\rAREA:NEW.ECHO\rHello\r");
    // The octal form is needed here: in "\x01FMPT" the F would count as a hex digit and give the
    // byte 0x1F instead of 0x01 followed by "FMPT". The FMPT line makes the sender 2:50/10.1,
    // which selects the rule with group B and CRC names.
    BadMsg("2.msg", "\001FMPT 1\rAREA:abc\rHello\r");
    BadMsg("3.msg", "AREA:new.echo\rAgain\r");
    // The AREA: line comes after ordinary text, so it does not count. This message leaves no line
    // in the scan log.
    BadMsg("4.msg", "Hello\rAREA:LATE.ECHO\r");
    BadMsg("5.msg", "AREA:COMP.LANG.C\r", 11);
    BadMsg("6.msg", "AREA:TOSSER.ONLY\r");
    // The escape byte must not reach the log raw; kScanLog expects a question mark in its place.
    BadMsg("7.msg", "AREA:NEW.\x1b[2J\r");
  }

  // Only net and node are set for the sender; a point has to come from an FMPT line in the text.
  void BadMsg(const std::string& name, const std::string& text, std::uint16_t node = 10) {
    TestMsg msg;
    msg.fromName = "Someone";
    msg.toName = "All";
    msg.subject = "Hello";
    msg.origNet = 50;
    msg.origNode = node;
    msg.destNet = 50;
    msg.destNode = 1;
    msg.text = text;
    WriteFile(dir_.File("bad/" + name), EncodeMsg(msg));
  }

  RunResult Run() { return RunTolm(dir_.path(), {"AUTOCREATE"}); }
  std::string File(const std::string& name) const { return ReadFile(dir_.File(name)); }
  // EXPECT is used because ASSERT can only return from a void function. If decoding fails, the
  // caller still gets a message and its own checks go on to fail as well.
  TestMsg Netmail(int number) const {
    TestMsg msg;
    std::string path = dir_.File("netmail/" + std::to_string(number) + ".msg");
    EXPECT_TRUE(DecodeMsg(ReadFile(path), msg)) << path;
    return msg;
  }

  TempDir dir_;
};

TEST_F(AutoCreateRunTest, CreatesLinksTellsAndAnnounces) {
  RunResult r = Run();
  // The code is not a count of areas: three are created here and two in the base name test, yet
  // both runs end with 3. Runs that save nothing end with 0.
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;

  // NEW-ECHO and NEW-ECHO0 are taken, so the HPFS name becomes NEW-ECHO1. The CRC name is the
  // CRC-32 of "abc", 352441c2. The FAT name turns dots into dashes and keeps eight characters:
  // COMP-LANG-C becomes COMP-LAN. Among the links of NEW.ECHO, 10 is the uplink, 20 and one 40
  // come from the queue, and the other 40 from the rule's own list; the repeat is kept. The later
  // new.echo message adds no second line.
  EXPECT_EQ(File("Squish.cfg"), std::string(kSquish) +
                                    "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO1\t-$\t 10 20 40 40\n"
                                    "EchoArea abc\t\t\t\tmsgbase/352441c2\t-$\t 10.1\n"
                                    "EchoArea COMP.LANG.C\t\t\tmsgbase/COMP-LAN\t-$\t 11\n");
  // The group letter is the rule's, hence B for abc, which came from the point.
  EXPECT_EQ(File("tolm.cfg"), std::string(kMain) +
                                  "EchoArea NEW.ECHO\t\t\tA\t\"\"\n"
                                  "EchoArea abc\t\t\t\tB\t\"\"\n"
                                  "EchoArea COMP.LANG.C\t\t\tA\t\"\"\n");
  EXPECT_EQ(File("tolm.Old"), kMain);
  EXPECT_EQ(File("Squish.Old"), kSquish);
  // Both entries for the new area are gone, the lower-case one too, so tags are matched without
  // regard to case.
  EXPECT_EQ(File("tolm.que"), "2:50/20.0 2:50/10.0 OTHER.TAG 07-Jan-95@01:02:03\n");
  // Every message stays, the point's too: the tosser tosses them into the new areas.
  EXPECT_EQ(Names(dir_.File("bad")), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg",
                                                               "5.msg", "6.msg", "7.msg"}));
  // The order fixes the netmail numbers checked below: queue answers, then create requests to the
  // nodes with flag F, then announcements. Node 2:50/11 feeds an area but has no Node line, and
  // gets no request.
  EXPECT_EQ(File("tolm.log"), std::string(kScanLog) +
                                  " + Area available response\n"
                                  " - Sent netmail/2.msg to Sysop (2:50/20.0)\n"
                                  " + Area available response\n"
                                  " - Sent netmail/3.msg to Sysop (2:50/40.0)\n"
                                  " + Forced create sent to 2:50/10.0\n"
                                  " - Sent netmail/4.msg to Quorbel (2:50/10.0)\n"
                                  " + Forced create sent to 2:50/30.0\n"
                                  " - Sent netmail/5.msg to Quorbel (2:50/30.0)\n"
                                  " + Create notification sent to TEST.AREA\n"
                                  " - Pkt Sent outbound/00000001.PKT to All (2:50/1.0)\n"
                                  " + Create notification sent to 2:50/40.0\n"
                                  " - Sent netmail/6.msg to Sysop (2:50/40.0)\n");

  // Each entry lists consecutive body lines. Only the rule for 2:50/10 names announcement targets,
  // which is why message 6 mentions NEW.ECHO alone. Message 4 does ask for abc, since that area
  // came from the point 10.1 and not from the node itself.
  struct Expected {
    int number;
    const char* from;
    const char* subject;
    std::uint16_t destNode;
    std::vector<std::string> lines;
  } expected[] = {
      {2,
       "Quorbel",
       "Area available",
       20,
       {"Area NEW.ECHO is available and linked at 2:50/1.0.",
        "Request was made at 05-Jan-95@14:03:07 from uplink 2:50/10.0."}},
      {3,
       "Quorbel",
       "Area available",
       40,
       {"Area new.echo is available and linked at 2:50/1.0.",
        "Request was made at 06-Jan-95@10:11:12 from uplink 2:50/10.0."}},
      // The uplink is not asked to create the area it sent itself.
      {4, "AutoCreateRequest", "uppw", 10, {"%CREATE abc", "%CREATE COMP.LANG.C"}},
      {5,
       "AutoCreateRequest",
       "pw30",
       30,
       {"%CREATE NEW.ECHO", "%CREATE abc", "%CREATE COMP.LANG.C"}},
      {6,
       "Quorbel",
       "New area notification",
       40,
       {"New areas that are available at 2:50/1.0.", "", " NEW.ECHO"}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.number);
    TestMsg msg = Netmail(e.number);
    EXPECT_EQ(msg.fromName, e.from);
    EXPECT_EQ(msg.subject, e.subject);
    EXPECT_EQ(msg.destNet, 50);
    EXPECT_EQ(msg.destNode, e.destNode);
    std::vector<std::string> lines = MsgLines(msg.text);
    // The block is located by its first line, so whatever surrounds it in the body need not be
    // spelled out.
    auto first = std::find(lines.begin(), lines.end(), e.lines[0]);
    ASSERT_NE(first, lines.end()) << msg.text;
    // Guards the range built next, which would otherwise read past the end of a short body. For
    // message 5, three lines must remain from the first match. The cast keeps the comparison
    // between signed values.
    ASSERT_GE(lines.end() - first, static_cast<long>(e.lines.size())) << msg.text;
    EXPECT_EQ(std::vector<std::string>(first, first + e.lines.size()), e.lines) << msg.text;
  }
  // With numbers 2 to 6 already decoded, a count of five rules out any further netmail.
  EXPECT_EQ(Names(dir_.File("netmail")).size(), 5u);
  EXPECT_EQ(Names(dir_.File("outbound")), std::vector<std::string>{"00000001.PKT"});

  // The next run finds the area of the message that stayed.
  fs::remove(dir_.File("tolm.log"));
  const std::string squish = File("Squish.cfg");
  r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(File("Squish.cfg"), squish);
  // The old log was removed, so this is the second run alone. No "Sent" line appears: existing
  // areas trigger no answers, requests or announcements.
  EXPECT_EQ(File("tolm.log"),
            " * AREA TOSSER.ONLY undefined in Tolm.Cfg\n"
            "Scanning bad\n"
            "fido: MSGID:  2:50/11.0\n"
            " ! BadMsg 2:50/10.0 NEW.ECHO\n"
            " + Area NEW.ECHO allready exists\n"
            " ! BadMsg 2:50/10.1 abc\n"
            " + Area abc allready exists\n"
            " ! BadMsg 2:50/10.0 new.echo\n"
            " + Area new.echo allready exists\n"
            " ! BadMsg 2:50/11.0 COMP.LANG.C\n"
            " + Area COMP.LANG.C allready exists\n"
            " ! BadMsg 2:50/10.0 TOSSER.ONLY\n"
            " + Area TOSSER.ONLY allready exists\n"
            " ! BadMsg 2:50/10.0 'NEW.?[2J' is no area tag\n");
}

// The bases a feed can steer: the CRC base of a removed area, still on disk, is not taken over
// (the area waits, its message stays); a numbered FAT name stays an 8.3 name; an 8-bit tag is
// no tag an area is created for, whatever base lies on disk.
TEST_F(AutoCreateRunTest, BaseNamesNeitherReuseNorOutgrowTheirFiles) {
  WriteFile(dir_.File("msgbase/352441c2.sqd"), "old messages");
  WriteFile(dir_.File("msgbase/COMP-LAN.sqd"), "x");
  // Together with COMP-LAN this uses up all the one-digit names. The next number has two digits,
  // so the stem gives up one more character: COMP-L10, still eight long.
  for (int i = 0; i < 10; ++i) WriteFile(dir_.File("msgbase/COMP-LA" + std::to_string(i)), "x");
  WriteFile(dir_.File("msgbase/\x8d\x8e\x82\x8e\x91\x92\x88.sqd"), "x");  // CP866 upper case
  BadMsg("8.msg", "AREA:\xad\xae\xa2\xae\xe1\xe2\xa8\r");                 // the same, lower
  RunResult r = Run();
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  // The area abc is missing from the result although its message was scanned: one occupied base
  // holds back that area only, and the others are still saved.
  EXPECT_EQ(File("Squish.cfg"),
            std::string(kSquish) +
                "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO1\t-$\t 10 20 40 40\n"
                "EchoArea COMP.LANG.C\t\t\tmsgbase/COMP-L10\t-$\t 11\n");
  EXPECT_EQ(File("msgbase/352441c2.sqd"), "old messages");
  EXPECT_NE(File("tolm.log").find(" * AREA abc not created: its message base is already in use\n"),
            std::string::npos)
      << File("tolm.log");
  EXPECT_TRUE(FileExists(dir_.File("bad/2.msg")));
}

// A backup that cannot be made fails the save: nothing may look created.
std::string Format2(int number) {
  // Works for 0 to 99: 7 gives "07" and 17 gives "17". Starting from a std::string matters, as
  // adding two chars would be integer arithmetic.
  return std::string(1, static_cast<char>('0' + number / 10)) +
         static_cast<char>('0' + number % 10);
}

// A created tag reaches both configurations and "rescan.cmd", which the sysop's batch runs:
// an echomail feed must not be able to name a command there.
TEST_F(AutoCreateRunTest, TagsAShellWouldReadAreNeverCreated) {
  // Drops the fixture's own messages, so the expected log holds nothing but the refused tags.
  fs::remove_all(dir_.File("bad"));
  // Most entries carry a character with a meaning to some shell. The run of 64 letters has none,
  // so it is refused for its length, and another entry for its 8-bit byte.
  const std::string tags[] = {"X;touch${IFS}PWNED;#", "A|B", "A`id`", "A$(id)", "A>B", "A<B",
                              "A&B", "A'B", "A\\B", "A%PATH%", "A(B)", "A*", "\xc4REA",
                              std::string(64, 'L'), "{-o,x}", "A[B]", "~root"};
  std::string log = "Scanning bad\n";
  int number = 1;
  for (const std::string& tag : tags) {
    // Two digits: the order is the same whether names are sorted as numbers or as text.
    BadMsg(Format2(number++) + ".msg", "AREA:" + tag + "\r");
    // Built in the order the files are numbered, which is the order the scan must report them.
    log += " ! BadMsg 2:50/10.0 '" + tag + "' is no area tag\n";
  }
  RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(File("Squish.cfg"), kSquish);
  EXPECT_EQ(File("tolm.cfg"), kMain);
  EXPECT_EQ(File("tolm.log"), " * AREA TOSSER.ONLY undefined in Tolm.Cfg\n" + log);
  EXPECT_TRUE(Names(dir_.File("netmail")).empty());
}

TEST_F(AutoCreateRunTest, SaveThatFailsSendsNothingAndKeepsTheQueue) {
  // Writing a file below it turns tolm.Old into a directory, which can neither be removed like a
  // file nor be replaced by renaming tolm.cfg onto it.
  WriteFile(dir_.File("tolm.Old/keep"), "x");
  RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(File("tolm.cfg"), kMain);
  // Nothing blocks the backup of this file, yet it stays as it was too: the two configurations are
  // replaced together or not at all.
  EXPECT_EQ(File("Squish.cfg"), kSquish);
  // The entries must outlast the failed save, or the waiting nodes would never hear of the area
  // once a later run creates it.
  EXPECT_EQ(File("tolm.que"), kQueue);
  EXPECT_TRUE(FileExists(dir_.File("bad/2.msg")));
  EXPECT_TRUE(Names(dir_.File("netmail")).empty());
  EXPECT_TRUE(Names(dir_.File("outbound")).empty());
  // The "Created Area" lines appear even here because the scan writes them before the save is
  // tried; they do not prove that an area exists.
  EXPECT_EQ(File("tolm.log"),
            std::string(kScanLog) +
                "ERROR: remove 'tolm.Old' Is a directory\n"
                "ERROR: rename 'tolm.cfg to tolm.Old' File exists\n"
                "ERROR: tolm.cfg not replaced, old file kept\n"
                "ERROR: Squish.cfg not replaced, old file kept\n"
                " * Configuration not saved: requests stay unmarked for the next run\n");

  // The next run that can save creates the areas after all.
  fs::remove_all(dir_.File("tolm.Old"));
  r = Run();
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(File("tolm.que"), "2:50/20.0 2:50/10.0 OTHER.TAG 07-Jan-95@01:02:03\n");
  EXPECT_TRUE(FileExists(dir_.File("bad/2.msg")));
}

// The announcement packet is tossed by an independent tosser into the echo area it names.
TEST_F(AutoCreateRunTest, CrashmailTossesTheAnnouncement) {
  std::string crashmail = FindCrashmail();
  if (crashmail.empty()) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; "
                    "scripts/install_deps installs it): interoperation not checked";
  }
  // ASSERT, because without a successful run there is no packet to copy and copy_file would throw.
  ASSERT_EQ(Run().exitCode, 3);
  WriteCrashmailConfig(dir_.path(), "2:50/1.0");
  fs::copy_file(dir_.File("outbound/00000001.PKT"), dir_.File("inbound/00000001.PKT"));
  ASSERT_EQ(RunIn(dir_.path(), {crashmail, "SETTINGS", dir_.File("crashmail.prefs"), "TOSSFILE",
                                dir_.File("inbound/00000001.PKT"), "NOSECURITY"}),
            0)
      << CrashmailOutput(dir_.path());
  // An exit code of 0 does not say where the message went; an empty bad area shows that the tosser
  // accepted it for the echo.
  EXPECT_TRUE(FilesEndingIn(dir_.File("areas/bad"), ".msg").empty())
      << CrashmailOutput(dir_.path());
  std::vector<std::string> tossed = FilesEndingIn(dir_.File("areas/test"), ".msg");
  // Must stop the test on a mismatch, as tossed[0] is read next.
  ASSERT_EQ(tossed.size(), 1u) << CrashmailOutput(dir_.path());
  TestMsg msg;
  ASSERT_TRUE(DecodeMsg(ReadFile(tossed[0]), msg));
  EXPECT_EQ(msg.fromName, "Quorbel");
  EXPECT_EQ(msg.toName, "All");
  EXPECT_EQ(msg.subject, "New area notification");
  std::vector<std::string> lines = MsgLines(msg.text);
  auto first = std::find(lines.begin(), lines.end(), "New areas that are available at 2:50/1.0.");
  ASSERT_NE(first, lines.end()) << msg.text;
  ASSERT_GE(lines.end() - first, 3) << msg.text;
  EXPECT_EQ(
      std::vector<std::string>(first, first + 3),
      (std::vector<std::string>{"New areas that are available at 2:50/1.0.", "", " NEW.ECHO"}))
      << msg.text;
  EXPECT_TRUE(HasLine(lines, "--- Quorbel(OS/2) 0.42")) << msg.text;
}

}  // namespace
}  // namespace tolm::test
