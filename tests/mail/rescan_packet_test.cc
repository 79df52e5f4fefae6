// Rescanned messages as echomail: the text a downlink gets, the packet read back, and the
// independent tosser crashmail tossing it without forwarding it.
#include "mail/rescan_packet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/crashmail.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm {
namespace {

namespace fs = std::filesystem;

// Builds stored messages by hand and checks what a downlink receives when they are sent again:
// first the text and SEEN-BY lines as plain strings, then a whole packet decoded field by field,
// and last such a packet handed to a real crashmail run. Stored supplies a fixed message from
// 2:5020/7 with two kludges, so a test changes only the parts it looks at. The crashmail test is
// skipped where the program is not installed. Months in LocalTime count from 0, so {2026, 0, 2, 3,
// 4, 5} is 2 January 2026, 03:04:05.
BaseMessage Stored(const std::string& text) {
  BaseMessage m;
  m.fromName = "Alice";
  m.toName = "All";
  m.subject = "Old news";
  m.dateText = "01 Jan 26  12:00:00";
  m.origin = NetAddress{2, 5020, 7, 0};
  m.kludges = {"MSGID: 2:5020/7 12345678", "PID: Ed 1.0"};
  m.text = text;
  return m;
}

TEST(RescanPacketTest, TextWithRescannedKludgeMergedSeenByAndPath) {
  const NetAddress ours{2, 50, 1, 0};
  const BaseMessage m = Stored(
      "Hello\r\r--- Ed\r * Origin: Far (2:5020/7)\rSEEN-BY: 50/1 5020/7 9\r"
      "SEEN-BY: 5020/100\r\x01PATH: 5020/7 50/1\r");
  // Both old SEEN-BY lines are folded into one sorted list: 50/1, 5020/7, 5020/9 and 5020/100 come
  // from the text, and 50/10 is the downlink itself. The old PATH already ends in 50/1, our
  // address, so it is kept as it is. The closing zero byte is part of the result, hence the added
  // '\0'.
  EXPECT_EQ(RescanMessageText(ours, NetAddress{2, 50, 10, 0}, "FOO", m),
            std::string("AREA:FOO\r\x01RESCANNED 2:50/1.0\r\x01MSGID: 2:5020/7 12345678\r"
                        "\x01PID: Ed 1.0\rHello\r\r--- Ed\r * Origin: Far (2:5020/7)\r"
                        "SEEN-BY: 50/1 10 5020/7 9 100\r\x01PATH: 5020/7 50/1\r") +
                '\0');
  // A point is no SEEN-BY entry; our address goes on the PATH when it is not last there.
  EXPECT_EQ(RescanMessageText(ours, NetAddress{2, 50, 10, 3}, "FOO", Stored("Hi\r")),
            std::string("AREA:FOO\r\x01RESCANNED 2:50/1.0\r\x01MSGID: 2:5020/7 12345678\r"
                        "\x01PID: Ed 1.0\rHi\rSEEN-BY: 50/1\r\x01PATH: 50/1\r") +
                '\0');
}

TEST(RescanPacketTest, SeenByLinesWrapAndRepeatTheNet) {
  std::vector<std::pair<int, int>> entries;
  for (int node = 1000; node < 1020; ++node) entries.emplace_back(5020, node);
  // Added last and twice, yet 50/1 must come out first and once: the entries are sorted and
  // duplicates dropped.
  entries.emplace_back(50, 1);
  entries.emplace_back(50, 1);
  std::string lines = SeenByLines(entries);
  // The first line is 78 characters long; one more node, " 1012", would bring it to 83, so a new
  // line starts there. It names 5020 again because a bare node number takes its net from earlier
  // in the same line.
  EXPECT_EQ(lines,
            "SEEN-BY: 50/1 5020/1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011\r"
            "SEEN-BY: 5020/1012 1013 1014 1015 1016 1017 1018 1019\r");
  EXPECT_EQ(SeenByLines({}), "");
}

TEST(RescanPacketTest, PacketReadBack) {
  std::vector<BaseMessage> messages{Stored("One\r"), Stored("Two\r")};
  messages[1].subject = "Second";
  // Without a date text of its own the message gets the time passed to the encoder, seen below as
  // 02 Jan 26  03:04:05.
  messages[1].dateText.clear();
  std::string bytes = EncodeRescanPacket(NetAddress{2, 50, 1, 0}, NetAddress{2, 50, 10, 0},
                                         {{"FOO", messages}}, LocalTime{2026, 0, 2, 3, 4, 5});
  test::TestPacket packet;
  ASSERT_TRUE(test::DecodePacket(bytes, packet));
  EXPECT_TRUE(packet.terminated);
  EXPECT_EQ(test::WordAt(packet.header, 0), 1);   // origin node
  EXPECT_EQ(test::WordAt(packet.header, 2), 10);  // destination node
  EXPECT_EQ(test::WordAt(packet.header, 18), 2);  // packet type
  ASSERT_EQ(packet.messages.size(), 2u);
  // The message header keeps the author's address, 5020/7, while the packet header above names the
  // rescanning node 1 as sender.
  EXPECT_EQ(packet.messages[0].origNet, 5020);
  EXPECT_EQ(packet.messages[0].origNode, 7);
  EXPECT_EQ(packet.messages[0].destNode, 10);
  EXPECT_EQ(packet.messages[0].fromName, "Alice");
  EXPECT_EQ(packet.messages[0].dateTime, "01 Jan 26  12:00:00");
  EXPECT_EQ(packet.messages[1].dateTime, "02 Jan 26  03:04:05");
  EXPECT_EQ(packet.messages[1].subject, "Second");
  EXPECT_EQ(packet.messages[1].text.substr(0, 9), "AREA:FOO\r");
}

TEST(RescanPacketTest, CrashmailTossesTheRescanAndForwardsItToNobody) {
  const std::string crashmail = test::FindCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";
  test::TempDir dir;
  const std::string d = dir.path();
  fs::create_directories(d + "/areas/test");
  test::WriteFile(d + "/crashmail.prefs", test::CrashmailBasePrefs(d, "Down Sysop", "2:50/10.0") +
                                              "NODE 2:50/1.0 \"\" \"\"\nNODE 2:50/20.0 \"\" \"\"\n"
                                              "NETMAIL \"NETMAIL\" 2:50/10.0 MSG \"" +
                                              d +
                                              "/netmail\"\n"
                                              "AREA \"BAD\" 2:50/10.0 MSG \"" +
                                              d +
                                              "/areas/bad\"\n"
                                              "AREA \"TEST.AREA\" 2:50/10.0 MSG \"" +
                                              d +
                                              "/areas/test\"\n"
                                              "EXPORT 2:50/1.0 2:50/20.0\n");
  fs::create_directories(d + "/netmail");
  auto toss = [&](const std::string& bytes, const char* name) {
    test::WriteFile(d + "/inbound/" + name, bytes);
    return test::RunIn(d, {crashmail, "SETTINGS", d + "/crashmail.prefs", "TOSSFILE",
                           d + "/inbound/" + name, "NOSECURITY"});
  };
  std::vector<BaseMessage> messages{Stored("Rescanned text\r")};
  std::string bytes = EncodeRescanPacket(NetAddress{2, 50, 1, 0}, NetAddress{2, 50, 10, 0},
                                         {{"TEST.AREA", messages}}, LocalTime{2026, 0, 2, 3, 4, 5});
  ASSERT_EQ(toss(bytes, "00000001.pkt"), 0) << test::CrashmailOutput(d);
  std::vector<std::string> tossed = test::FilesEndingIn(d + "/areas/test", ".msg");
  ASSERT_EQ(tossed.size(), 1u) << test::CrashmailOutput(d);
  test::TestMsg msg;
  ASSERT_TRUE(test::DecodeMsg(test::ReadFile(tossed[0]), msg));
  EXPECT_EQ(msg.subject, "Old news");
  EXPECT_TRUE(test::HasLine(test::MsgLines(msg.text), "\x01RESCANNED 2:50/1.0")) << msg.text;
  // This has to be checked before the second toss, because both tosses share the outbound
  // directory.
  EXPECT_TRUE(test::FilesEndingIn(d + "/outb", "").empty()) << test::CrashmailOutput(d);

  // The same message without the kludge is forwarded to 2:50/20: the kludge made the difference.
  messages[0].kludges[0] = "MSGID: 2:5020/7 87654321";
  std::string plain = EncodeRescanPacket(NetAddress{2, 50, 1, 0}, NetAddress{2, 50, 10, 0},
                                         {{"TEST.AREA", messages}}, LocalTime{2026, 0, 2, 3, 4, 5});
  const std::string kludge = "\x01RESCANNED 2:50/1.0\r";
  // Text in a type 2 packet ends at a zero byte and has no length field, so cutting the kludge out
  // leaves a valid packet. Were the kludge absent, erase would throw and the test would fail.
  plain.erase(plain.find(kludge), kludge.size());
  ASSERT_EQ(toss(plain, "00000002.pkt"), 0) << test::CrashmailOutput(d);
  EXPECT_FALSE(test::FilesEndingIn(d + "/outb", "").empty()) << test::CrashmailOutput(d);
}

}  // namespace
}  // namespace tolm
