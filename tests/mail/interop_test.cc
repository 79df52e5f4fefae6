// What we write must be read by independent FidoNet software, not only by our own reader: the
// tosser crashmail (Debian package crashmail) tosses our packets into a *.MSG echo area and
// exports our stored netmail into a packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "mail/mail_fixture.h"
#include "mail/netmail_writer.h"
#include "mail/packet_writer.h"
#include "mail/stored_message.h"
#include "support/crashmail.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

class InteropTest : public MailFixture {
 protected:
  void SetUp() override {
    crashmail_ = FindCrashmail();
    if (crashmail_.empty()) {
      GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; "
                      "scripts/install_deps installs it): interoperation not checked";
    }
  }

  void WriteConfig(const std::string& aka) { WriteCrashmailConfig(dir.path(), aka); }

  int Crashmail(const std::vector<std::string>& words) {
    std::vector<std::string> args{crashmail_, "SETTINGS", dir.File("crashmail.prefs")};
    args.insert(args.end(), words.begin(), words.end());
    return RunIn(dir.path(), args);
  }

  std::string CrashmailOutput() const { return test::CrashmailOutput(dir.path()); }

  std::string crashmail_;
};

TEST_F(InteropTest, CrashmailTossesOurPacketIntoTheEchoArea) {
  const struct {
    NetAddress main;
    const char* aka;
  } cases[] = {{{2, 50, 1, 0}, "2:50/1.0"}, {{2, 50, 1, 3}, "2:50/1.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aka);
    for (const char* sub : {"areas/test", "areas/bad", "outbound"}) {
      fs::remove_all(dir.File(sub));
      fs::create_directories(dir.File(sub));
    }
    fs::remove(dir.File("crashmail.dupes"));
    db.MainAddress = c.main;
    db.settings.Origin = "Interop Test BBS";
    state.packetCounter = 0;
    WriteConfig(c.aka);
    ASSERT_EQ(SendEchoPacket(ctx, "All", "New area notification", c.main,
                             TextFile("The area NEW.AREA is available.\nLink it with %+.\n"),
                             "TEST.AREA"),
              0);
    std::string packet = dir.File("outbound/00000001.PKT");
    // Packets come from our own address, so crashmail's check of known senders is off.
    fs::copy_file(packet, dir.File("inbound/00000001.PKT"));
    ASSERT_EQ(Crashmail({"TOSSFILE", dir.File("inbound/00000001.PKT"), "NOSECURITY"}), 0)
        << CrashmailOutput();

    EXPECT_TRUE(FilesEndingIn(dir.File("areas/bad"), ".msg").empty()) << CrashmailOutput();
    std::vector<std::string> tossed = FilesEndingIn(dir.File("areas/test"), ".msg");
    ASSERT_EQ(tossed.size(), 1u) << CrashmailOutput();
    TestMsg msg;
    ASSERT_TRUE(DecodeMsg(ReadFile(tossed[0]), msg));
    EXPECT_EQ(msg.fromName, "Quorbel");
    EXPECT_EQ(msg.toName, "All");
    EXPECT_EQ(msg.subject, "New area notification");
    EXPECT_EQ(msg.dateTime, "02 Jan 24  03:04:05");
    std::vector<std::string> lines = MsgLines(msg.text);
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x",
                  StringCrc32(packet + "02 Jan 24  03:04:05" + "TEST.AREA"));
    EXPECT_TRUE(HasLine(lines, "\x01MSGID: " + std::string(c.aka) + " " + serial)) << msg.text;
    EXPECT_TRUE(HasLine(lines, "The area NEW.AREA is available.")) << msg.text;
    EXPECT_TRUE(HasLine(lines, "Link it with %+.")) << msg.text;
    EXPECT_TRUE(HasLine(lines, "--- Quorbel(OS/2) 0.42")) << msg.text;
    EXPECT_TRUE(HasLine(lines, " * Origin: Interop Test BBS (" + std::string(c.aka) + ")"))
        << msg.text;
    // crashmail read our header as a 4D (type 2+) packet from our address, with the date
    // of the header's full year and month counted from 0.
    std::string from = std::string("from ") + c.aka + " (02-Jan-24 03:04:05) / 4d";
    EXPECT_NE(CrashmailOutput().find(from), std::string::npos) << CrashmailOutput();
    EXPECT_NE(CrashmailOutput().find("Bad messages:      0"), std::string::npos)
        << CrashmailOutput();
  }
}

TEST_F(InteropTest, CrashmailExportsOurStoredNetmailParts) {
  WriteConfig("2:50/1.0");
  db.settings.UseMSGID = true;
  db.settings.MaxMsgPart = 30;
  NodeEntry node;
  node.address = NetAddress{2, 60, 10, 3};
  // Flag H gives the 0x0100 bit, by which a tosser knows the message as written here.
  SetBit(LetterBit('H'), node.flags);
  db.AddNode(node);
  ASSERT_EQ(SendNetmail(ctx, "", "John Sysop", "Linked areas", node.address,
                        TextFile("First line of the report\nSecond line of the report\n")),
            1);
  ASSERT_EQ(FilesEndingIn(dir.File("netmail"), ".msg").size(), 2u);

  ASSERT_EQ(Crashmail({"SCAN"}), 0) << CrashmailOutput();

  // crashmail marks what it exported as Sent (0x0008) and leaves the rest of our header alone.
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    TestMsg stored;
    ASSERT_TRUE(
        DecodeMsg(ReadFile(dir.File("netmail/" + std::to_string(number) + ".msg")), stored));
    EXPECT_EQ(stored.attribute, kAttrPrivate | kAttrLocal | 0x0008) << CrashmailOutput();
  }
  std::vector<std::string> out = FilesEndingIn(dir.File("outb"), ".out");
  ASSERT_EQ(out.size(), 1u) << CrashmailOutput();
  TestPacket packet;
  ASSERT_TRUE(DecodePacket(ReadFile(out[0]), packet));
  EXPECT_TRUE(packet.terminated);
  ASSERT_EQ(packet.messages.size(), 2u) << CrashmailOutput();
  EXPECT_EQ(WordAt(packet.header, 52), 3);  // destination point, from our TOPT kludge
  const char* subjects[2] = {"Linked areas", "Linked areas (Part 2)"};
  const char* bodies[2] = {"First line of the report", "Second line of the report"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TestPackedMsg& m = packet.messages[i];
    EXPECT_EQ(m.fromName, "Quorbel");
    EXPECT_EQ(m.toName, "John Sysop");
    EXPECT_EQ(m.subject, subjects[i]);
    EXPECT_EQ(m.dateTime, "02 Jan 24  03:04:05");
    EXPECT_EQ(m.destNet, 60);
    EXPECT_EQ(m.destNode, 10);
    EXPECT_EQ(m.origNet, 50);
    EXPECT_EQ(m.origNode, 1);
    std::vector<std::string> lines = MsgLines(m.text);
    EXPECT_TRUE(HasLine(lines, "\x01TOPT 3")) << m.text;
    EXPECT_TRUE(HasLine(lines, bodies[i])) << m.text;
    std::string split = i == 0 ? "01/02" : "02/02";
    EXPECT_TRUE(
        HasLine(lines, "\x01SPLIT: 02 Jan 24 03:04:05 @50/1      00001 " + split + " +++++++++++"))
        << m.text;
  }
  EXPECT_TRUE(HasLine(MsgLines(packet.messages[0].text), "\x01MSGID: 2:50/1.0 65937d25"));
  EXPECT_TRUE(HasLine(MsgLines(packet.messages[1].text), "--- Quorbel(OS/2) 0.42"));
}

}  // namespace
}  // namespace tolm::test
