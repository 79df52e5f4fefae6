// Echomail packets compared whole with bytes laid out by hand.
#include "mail/packet_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "mail/mail_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

constexpr const char* kDate = "02 Jan 24  03:04:05";

// Low byte first, so 2024 becomes 0xE8 0x07. The braces make a string of two characters, zero
// bytes included.
std::string W(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Zero-padded to eight digits, the form of the serial in the MSGID line.
std::string Hex8(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08x", v);
  return buffer;
}

// The 58-byte header and 34-byte message header for main at 2 Jan 2024 03:04:05.
std::string Headers(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                    std::uint16_t point) {
  // Origin and destination are the same here, since the tests send to the main address itself.
  // Every field is written out, as one missing byte would shift all that follows.
  std::string b;
  b += W(node) + W(node);                           // 0 origin, 2 destination node
  b += W(2024) + W(0) + W(2) + W(3) + W(4) + W(5);  // 4..14 date and time, month from 0
  b += W(0) + W(2);                                 // 16 baud, 18 packet type
  b += W(net) + W(net);                             // 20, 22 nets
  b += std::string(2, '\0');                        // 24 product low, 25 revision major
  b += std::string(8, '\0');                        // 26 password
  b += W(zone) + W(zone);                           // 34, 36 zone copies
  b += W(0);                                        // 38 auxiliary net
  // The length has to be given: the literal begins with a zero byte and would otherwise make an
  // empty string. The value is 0x0001 with its bytes swapped.
  b += std::string("\x00\x01", 2);                  // 40 swapped capability word
  b += std::string(2, '\0');                        // 42 product high, 43 revision minor
  b += std::string("\x01\x00", 2);                  // 44 capability word
  b += W(zone) + W(zone) + W(point) + W(point);     // 46..52
  b += "XPKT";                                      // 54 product data
  // Byte 58: the packed message begins, 14 bytes of words and then the 20 of the date.
  b += W(2) + W(node) + W(node) + W(net) + W(net);  // packed: type, nodes, nets
  b += W(0) + W(0);                                 // attribute, cost
  b += std::string(kDate) + '\0';                   // 19 characters and a zero
  return b;
}

class PacketWriterTest : public MailFixture {
 protected:
  // Success is 0 here, whereas the netmail writer returns 1.
  int Send(const std::string& text, const std::string& tag = "TEST.AREA") {
    return SendEchoPacket(ctx, "All", "New area notification", db.MainAddress, TextFile(text), tag);
  }
  std::string Pkt(const std::string& name) const { return dir.File("outbound/" + name); }
  // The serial is a checksum over packet path, date and area tag; the path tells apart two packets
  // made in the same second.
  std::string Serial(const std::string& name, const std::string& tag = "TEST.AREA") const {
    return Hex8(StringCrc32(Pkt(name) + kDate + tag));
  }
};

TEST_F(PacketWriterTest, WritesOneMessageInATypeTwoPlusPacket) {
  db.settings.Origin = "Our BBS";
  EXPECT_EQ(Send("Line one\r\nLine two\n"), 0);
  EXPECT_TRUE(state.PacketWritten);
  // Three texts, each ended by a zero byte, follow the headers. The message text starts with the
  // AREA line, goes on with the MSGID, a blank line and the lines with CR ends, and closes with
  // tear line, origin and SEEN-BY; one zero byte ends it and two more end the packet.
  std::string want =
      Headers(2, 50, 1, 0) + "All" + '\0' + "Quorbel" + '\0' + "New area notification" + '\0' +
      "AREA:TEST.AREA\r" + "\x01MSGID: 2:50/1.0 " + Serial("00000001.PKT") + "\r\r" +
      "Line one\rLine two\r\r--- Quorbel(OS/2) 0.42\r" + " * Origin: Our BBS (2:50/1.0)\r" +
      "SEEN-BY: 50/1\r" + '\0' + std::string(2, '\0');
  std::string got = ReadFile(Pkt("00000001.PKT"));
  EXPECT_EQ(got, want);
  EXPECT_EQ(WordAt(got, 44), 0x0001);
  EXPECT_EQ(WordAt(got, 40), 0x0100);
  EXPECT_EQ(Logged(), " - Pkt Sent " + Pkt("00000001.PKT") + " to All (2:50/1.0)\n");
}

TEST_F(PacketWriterTest, PointMainAddressAndEmptyOrigin) {
  // The point adds an FMPT line and shows in MSGID and origin, but SEEN-BY names net and node
  // alone. With no origin text the two blanks around it stay.
  db.MainAddress = NetAddress{2, 50, 1, 3};
  EXPECT_EQ(Send("text\n"), 0);
  std::string want = Headers(2, 50, 1, 3) + "All" + '\0' + "Quorbel" + '\0' +
                     "New area notification" + '\0' + "AREA:TEST.AREA\r" + "\x01MSGID: 2:50/1.3 " +
                     Serial("00000001.PKT") + "\r" +
                     "\x01"
                     "FMPT 3\r\r" +
                     "text\r\r--- Quorbel(OS/2) 0.42\r" + " * Origin:  (2:50/1.3)\r" +
                     "SEEN-BY: 50/1\r" + '\0' + std::string(2, '\0');
  EXPECT_EQ(ReadFile(Pkt("00000001.PKT")), want);
}

TEST_F(PacketWriterTest, NumbersContinueThroughTheRunAndSkipTakenNames) {
  WriteFile(Pkt("00000001.PKT"), "theirs");
  WriteFile(Pkt("00000004.PKT"), "theirs too");
  // The first packet passes over 1 and gets 2, the second gets 3, and the third passes over 4 and
  // gets 5.
  ASSERT_EQ(Send("a\n"), 0);
  ASSERT_EQ(Send("b\n"), 0);
  ASSERT_EQ(Send("c\n"), 0);
  EXPECT_EQ(ReadFile(Pkt("00000001.PKT")), "theirs");
  EXPECT_EQ(ReadFile(Pkt("00000004.PKT")), "theirs too");
  for (const char* name : {"00000002.PKT", "00000003.PKT", "00000005.PKT"}) {
    SCOPED_TRACE(name);
    TestPacket packet;
    ASSERT_TRUE(DecodePacket(ReadFile(Pkt(name)), packet));
    EXPECT_TRUE(packet.terminated);
    ASSERT_EQ(packet.messages.size(), 1u);
  }
  // The counter keeps the number last used, not the next one.
  EXPECT_EQ(state.packetCounter, 5);
  // The number after 9 is written 0000000a, as the names are hexadecimal.
  state.packetCounter = 9;
  ASSERT_EQ(Send("d\n"), 0);
  EXPECT_TRUE(FileExists(Pkt("0000000a.PKT")));
}

TEST_F(PacketWriterTest, LongLinesBecomeSeveralLines) {
  // The 2047th character, y, falls into a line of its own; after its LF the text goes on as usual
  // with z.
  ASSERT_EQ(Send(std::string(2046, 'x') + "y\nz\n"), 0);
  TestPacket packet;
  ASSERT_TRUE(DecodePacket(ReadFile(Pkt("00000001.PKT")), packet));
  ASSERT_EQ(packet.messages.size(), 1u);
  // A piece and its terminator fill at most 2047 bytes.
  EXPECT_EQ(packet.messages[0].text,
            "AREA:TEST.AREA\r\x01MSGID: 2:50/1.0 " + Serial("00000001.PKT") + "\r\r" +
                std::string(2046, 'x') +
                "\ry\rz\r\r--- Quorbel(OS/2) 0.42\r * Origin:  (2:50/1.0)\r"
                "SEEN-BY: 50/1\r");
}

TEST_F(PacketWriterTest, LongToNameAndSubjectAreCut) {
  ASSERT_EQ(SendEchoPacket(ctx, std::string(40, 't'), std::string(80, 's'), db.MainAddress,
                           TextFile("x\n"), "TEST.AREA"),
            0);
  TestPacket packet;
  ASSERT_TRUE(DecodePacket(ReadFile(Pkt("00000001.PKT")), packet));
  ASSERT_EQ(packet.messages.size(), 1u);
  // Packet texts have no fixed width, yet they are cut to the 35 and 71 characters that fit a
  // stored message's header.
  EXPECT_EQ(packet.messages[0].toName, std::string(35, 't'));
  EXPECT_EQ(packet.messages[0].fromName, "Quorbel");
  EXPECT_EQ(packet.messages[0].subject, std::string(71, 's'));
}

TEST_F(PacketWriterTest, MissingTextFileWritesNoPacket) {
  std::string path = dir.File("nothing.tmp");
  EXPECT_EQ(SendEchoPacket(ctx, "All", "s", db.MainAddress, path, "TEST.AREA"), -1);
  EXPECT_FALSE(state.PacketWritten);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outbound")));
  EXPECT_EQ(Logged(), "fido: fail(open) " + path + "\n");
}

TEST_F(PacketWriterTest, CreateFailuresAreLogged) {
  // The directory does not exist, so a path is made and logged before the creation fails. The
  // unset and the empty setting below fail before there is a path, and the log names the setting.
  db.settings.NetFile = dir.File("gone");
  EXPECT_EQ(Send("x\n"), -1);
  std::string path = dir.File("gone/00000001.PKT");
  db.settings.NetFile.reset();
  EXPECT_EQ(Send("x\n"), -1);
  db.settings.NetFile = "";  // never the root of the file system
  EXPECT_EQ(Send("x\n"), -1);
  EXPECT_EQ(Logged(), " - Pkt Sent " + path + " to All (2:50/1.0)\nfail(create) " + path +
                          "\nfail(create) NetFile\nfail(create) NetFile\n");
}

TEST_F(PacketWriterTest, APacketWhoseWritingFailsIsRemoved) {
  // Made before the limit applies, since the text alone is larger than 1000 bytes.
  std::string text = TextFile(std::string(4000, 'x') + "\n");
  std::string logged;
  int result = WithFileSizeLimit(
      1000,
      [&](RunContext& limited) {
        return SendEchoPacket(limited, "All", "s", db.MainAddress, text, "TEST.AREA");
      },
      logged);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outbound")));
  EXPECT_FALSE(state.PacketWritten);  // the exit code must not announce it
  std::string path = Pkt("00000001.PKT");
  EXPECT_EQ(logged, " - Pkt Sent " + path + " to All (2:50/1.0)\nfail(create) " + path + "\n");
}

}  // namespace
}  // namespace tolm::test
