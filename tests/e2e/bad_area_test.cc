// AUTOCREATE on BadArea mail as the tosser stores it: the sender's zone in an INTL kludge, a
// point's number in FMPT, and bad mail kept in a *.MSG directory or in a Squish base (-$). The
// messages stay in the base for the tosser to toss into the new areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fido_codec.h"
#include "support/squish_writer.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// A hub 2:50/1 fed by a point uplink 2:5020/1.7, an uplink in zone 1 (1:261/38) and a node
// 2:21/5 whose net/node a zone-21 system shares; 2:50/20 asked the zone-1 uplink for ZONE1.ECHO.
const char kMain[] =
    "Address 2:50/1\n"
    "NetMail netmail\n"
    "NetFile outbound\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:5020/1.7 pw7 A\n"
    "Node 1:261/38 pw38 A\n"
    "Node 2:21/5 pw5 A\n"
    "Node 2:50/20 pw20 A\n"
    "AutoCreate 2:5020/1.7 A * -$ msgbase HPFS \"\" \"\"\n"
    "AutoCreate 1:261/38 A * -$ msgbase HPFS \"\" \"\"\n"
    "AutoCreate 2:21/5 A * -$ msgbase HPFS \"\" \"\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n";
const char kSquishAreas[] = "EchoArea COMP.OS msgbase/COMP-OS -$ 5020/1.7\n";
const char kQueue[] = "2:50/20.0 1:261/38.0 ZONE1.ECHO 05-Jan-95@14:03:07\n";

// One bad message: who sent it, the kludges the tosser wrote for it, and its area.
struct BadMail {
  std::uint16_t zone, net, node, point;  // the sender
  std::string kludges;                   // INTL and FMPT as the tosser writes them, or none
  std::string tag;
};

const BadMail kMail[] = {
    {2, 5020, 1, 7, "\x01INTL 2:50/1 2:5020/1\r\001FMPT 7\r", "POINT.ECHO"},
    {1, 261, 38, 0, "\x01INTL 2:50/1 1:261/38\r", "ZONE1.ECHO"},
    // Not the zone-2 node's: no rule of 21:21/5, nothing created.
    {21, 21, 5, 0, "\x01INTL 2:50/1 21:21/5\r", "ZONE21.ECHO"},
    // Without INTL the sender is in the main zone, as ever.
    {2, 21, 5, 0, "", "NOZONE.ECHO"},
};

std::string Origin(const BadMail& m) {
  return std::to_string(m.zone) + ":" + std::to_string(m.net) + "/" + std::to_string(m.node) +
         (m.point != 0 ? "." + std::to_string(m.point) : "");
}

// The text behind the kludges: the AREA: line the tosser puts first, then the message.
std::string Body(const BadMail& m) {
  return "AREA:" + m.tag + "\rHello\r--- x\r * Origin: x (" + Origin(m) +
         ")\rSEEN-BY: " + std::to_string(m.net) + "/" + std::to_string(m.node) +
         "\r\x01PATH: " + std::to_string(m.net) + "/" + std::to_string(m.node) + "\r";
}

std::string MsgId(const BadMail& m) { return "\x01MSGID: " + Origin(m) + " 12345678"; }

const char kScanLog[] =
    "fido: MSGID:  2:5020/1.7\n"
    " ! BadMsg 2:5020/1.7 POINT.ECHO\n"
    " + Created Area POINT.ECHO for 2:5020/1.7\n"
    "fido: MSGID:  1:261/38.0\n"
    " ! BadMsg 1:261/38.0 ZONE1.ECHO\n"
    " + Created Area ZONE1.ECHO for 1:261/38.0\n"
    "fido: MSGID:  21:21/5.0\n"
    " ! BadMsg 21:21/5.0 ZONE21.ECHO\n"
    "fido: MSGID:  2:21/5.0\n"
    " ! BadMsg 2:21/5.0 NOZONE.ECHO\n"
    " + Created Area NOZONE.ECHO for 2:21/5.0\n";

const char kCreatedSquish[] =
    "EchoArea POINT.ECHO\t\t\tmsgbase/POINT-ECHO\t-$\t 5020/1.7\n"
    "EchoArea ZONE1.ECHO\t\t\tmsgbase/ZONE1-ECHO\t-$\t 1:261/38 2:50/20\n"
    "EchoArea NOZONE.ECHO\t\t\tmsgbase/NOZONE-ECHO\t-$\t 21/5\n";

// The bytes of every file under root, to show that a base is left as it was.
std::vector<std::pair<std::string, std::string>> Files(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(root)) {
    files.emplace_back(entry.path().filename().string(), ReadFile(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class BadAreaAsStoredTest : public testing::Test {
 protected:
  void Prepare(const std::string& badAreaLine) {
    WriteFile(dir_.File("tolm.cfg"), kMain);
    WriteFile(dir_.File("Squish.cfg"), badAreaLine + kSquishAreas);
    WriteFile(dir_.File("tolm.que"), kQueue);
    for (const char* sub : {"netmail", "outbound", "msgbase"})
      fs::create_directories(dir_.File(sub));
  }

  // The messages as the tosser writes *.MSG: net/node in the header, zone and point in kludges.
  void WriteMsgBase() {
    int number = 1;
    for (const BadMail& m : kMail) {
      TestMsg msg;
      msg.fromName = "Someone";
      msg.toName = "All";
      msg.subject = "Hello";
      msg.dateTime = "05 Jan 26  12:00:00";
      msg.origNet = m.net;
      msg.origNode = m.node;
      msg.destNet = 50;
      msg.destNode = 1;
      msg.text = m.kludges + MsgId(m) + "\r" + Body(m);
      WriteFile(dir_.File("bad/" + std::to_string(number++) + ".msg"), EncodeMsg(msg));
    }
  }

  // The same in a Squish base: the header holds the whole sender (the zone-less message
  // keeps zone 0 there), the kludges go into the control information.
  void WriteSquishBase() {
    SquishWriter base;
    for (const BadMail& m : kMail) {
      SquishMessage message;
      message.from = "Someone";
      const std::uint16_t zone = m.kludges.empty() ? 0 : m.zone;
      const std::uint16_t origin[4] = {zone, m.net, m.node, m.point};
      std::copy(origin, origin + 4, message.origin);
      message.control = MsgId(m);
      message.text = Body(m);
      base.Add(message);
    }
    fs::create_directories(dir_.File("squish"));
    base.WriteFiles(dir_.File("squish/badarea"));
  }

  RunResult Run() { return RunTolm(dir_.path(), {"AUTOCREATE"}); }
  std::string File(const std::string& name) const { return ReadFile(dir_.File(name)); }

  // What both forms of the base give: the areas, the notice to the requester, the log.
  void ExpectCreated(const std::string& badAreaLine, const std::string& scanned) {
    EXPECT_EQ(File("Squish.cfg"), badAreaLine + kSquishAreas + kCreatedSquish);
    EXPECT_EQ(File("tolm.que"), "");
    EXPECT_EQ(File("tolm.log"), "Scanning " + scanned + "\n" + kScanLog +
                                    " + Area available response\n"
                                    " - Sent netmail/2.msg to Sysop (2:50/20.0)\n");
    TestMsg notice;
    ASSERT_TRUE(DecodeMsg(File("netmail/2.msg"), notice));
    EXPECT_EQ(notice.subject, "Area available");
    EXPECT_EQ(notice.destNode, 20);
  }

  TempDir dir_;
};

TEST_F(BadAreaAsStoredTest, MsgBaseKludgesGiveTheSenderAndEveryMessageStays) {
  const std::string line = "BadArea BAD bad\n";
  Prepare(line);
  WriteMsgBase();
  const auto before = Files(dir_.File("bad"));
  RunResult r = Run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ExpectCreated(line, "bad");
  // The point's message too: deleted, the tosser would have nothing to toss into its area.
  EXPECT_EQ(Files(dir_.File("bad")), before);
}

TEST_F(BadAreaAsStoredTest, SquishBaseIsReadAndLeftAsItIs) {
  const std::string line = "BadArea BAD squish/badarea -$\n";
  Prepare(line);
  WriteSquishBase();
  const auto before = Files(dir_.File("squish"));
  RunResult r = Run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ExpectCreated(line, "squish/badarea");
  EXPECT_EQ(Files(dir_.File("squish")), before);
  EXPECT_FALSE(fs::exists(dir_.File("squish/badarea")));  // no directory of that name looked for

  // The next run finds the areas there and creates nothing twice.
  fs::remove(dir_.File("tolm.log"));
  const std::string squish = File("Squish.cfg");
  r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(File("Squish.cfg"), squish);
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" + Area POINT.ECHO allready exists\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Created"), std::string::npos) << log;
}

}  // namespace
}  // namespace tolm::test
