// Dumps of stored messages and packets built byte by byte, compared whole; broken and cut
// files must give a reason, never a crash.
#include "mail/mail_dump.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/fido_codec.h"

namespace tolm::test {
namespace {

// Low byte first, the byte order of packet files: W(201) is C9 00 and W(0x0100) is 00 01. The
// braces pick the constructor that takes a list of characters, so a zero byte is kept like any
// other.
std::string W(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The backslash is doubled so that an escape in the output can't be confused with the same
// characters in the input. Tab has a short form, while CR and LF come out as two upper-case hex
// digits. The row with a zero byte passes its length, because a plain literal would end at that
// byte.
TEST(MailDumpTest, EscapeBytesShowsOnlyPrintableAscii) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Plain text 123 ~!", "Plain text 123 ~!"},
      {"a\\b", "a\\\\b"},
      {"a\tb", "a\\tb"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f\x80\x8d\x9b\xff", "\\x7F\\x80\\x8D\\x9B\\xFF"},
      {"\r\n", "\\x0D\\x0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EscapeBytes(c.in), c.want);
  }
}

// The index in names is the bit number. Bit 10 has no name and is shown as its hex value.
TEST(MailDumpTest, AttributeBitsHaveTheirStandardNames) {
  const char* names[16] = {"Private",
                           "Crash",
                           "Received",
                           "Sent",
                           "FileAttached",
                           "InTransit",
                           "Orphan",
                           "KillSent",
                           "Local",
                           "Hold",
                           "0x0400",
                           "FileRequest",
                           "ReturnReceiptRequest",
                           "IsReturnReceipt",
                           "AuditRequest",
                           "FileUpdateRequest"};
  for (int bit = 0; bit < 16; ++bit) {
    SCOPED_TRACE(bit);
    EXPECT_EQ(AttributeNames(static_cast<std::uint16_t>(1u << bit)), names[bit]);
  }
  EXPECT_EQ(AttributeNames(0), "");
  // Names come lowest bit first: 0x0185 is 0x0001 + 0x0004 + 0x0080 + 0x0100.
  EXPECT_EQ(AttributeNames(0x0185), "Private Received KillSent Local");
  EXPECT_EQ(AttributeNames(0x0600), "Hold 0x0400");
}

// A type-2+ packet header from 2:201/1.0 to 2:201/5.3, 2 Jan 2024 03:04:05, no password.
std::string PacketHeader() {
  // The fields are appended in file order and the tests patch them by offset: month at 6, packet
  // type at 18, origin net at 20, password at 26, auxiliary net at 38, the capability words at 40
  // and 44, origin point at 50. The total is 58 bytes, so the first message or the closing zero
  // word starts at 58. A field of another width would shift every later offset.
  std::string b;
  b += W(1) + W(5);                                 // nodes
  b += W(2024) + W(0) + W(2) + W(3) + W(4) + W(5);  // date, month from 0
  b += W(0) + W(2);                                 // baud, packet type
  b += W(201) + W(201);                             // nets
  // The code and the revision are each split over two places: 0x11 and 1 here, 0x22 and 2 further
  // down, which the dump joins to code 0x2211, revision 1.2.
  b += std::string("\x11\x01", 2);                  // product code low, revision major
  b += std::string(8, '\0');                        // password
  b += W(2) + W(2) + W(0);                          // zone copies, auxiliary net
  // The length is given because the first byte is zero. Read low byte first, this word is 0x0100,
  // the byte-swapped form of the capability 0x0001 below.
  b += std::string("\x00\x01", 2);                  // swapped capability word
  b += std::string("\x22\x02", 2);                  // product code high, revision minor
  b += W(1) + W(2) + W(2) + W(0) + W(3) + "XPKT";   // capability, zones, points, data
  return b;
}

// One packed message from 201/1 to 201/5 with the given strings.
std::string PackedMessage(const std::string& to, const std::string& from,
                          const std::string& subject, const std::string& text) {
  // Seven words make 14 bytes, and the 19-character date with its zero makes 20 more, so 34 bytes
  // come before the To name. Each string after that takes its length plus one. The sum starts with
  // a std::string, so each '\0' is appended as a character.
  return W(2) + W(1) + W(5) + W(201) + W(201) + W(0x0100) + W(7) + "02 Jan 24  03:04:05" + '\0' +
         to + '\0' + from + '\0' + subject + '\0' + text + '\0';
}

// This text mixes what the dump has to tell apart: an AREA line, kludges marked by a leading \x01
// at both ends of the text, empty lines, an escape byte and an LF after a CR.
const char kEchoText[] =
    "AREA:NEW.ECHO\r\x01MSGID: 2:201/1.0 0badcafe\r\rHello\x1b[2J\r\n\r"
    "--- Quorbel(OS/2) 0.42\r * Origin: Hub (2:201/1.0)\rSEEN-BY: 201/1\r\x01PATH: 201/1\r";

// Both kludges are listed ahead of the text, although PATH comes last in the message; SEEN-BY has
// no \x01 and stays where it was. The LF is dropped rather than escaped. Text lines are indented
// by two blanks, empty ones are not. The packet test and the stored message test both expect this
// block.
const char kEchoBody[] =
    "Kludges:\n"
    "  ^AMSGID: 2:201/1.0 0badcafe\n"
    "  ^APATH: 201/1\n"
    "Area:       NEW.ECHO\n"
    "Text:\n"
    "\n"
    "  Hello\\x1B[2J\n"
    "\n"
    "  --- Quorbel(OS/2) 0.42\n"
    "   * Origin: Hub (2:201/1.0)\n"
    "  SEEN-BY: 201/1\n";

TEST(MailDumpTest, PacketShowsHeaderAndEveryMessage) {
  // The second message has an empty subject and text, which must give an empty Subject field and
  // "none" for kludges and text.
  std::string bytes = PacketHeader() +
                      PackedMessage("All", "Quorbel", "New area notification", kEchoText) +
                      PackedMessage("Ann", "Bob", "", "") + W(0);
  MailDump dump = DumpMailFile("out/00000001.PKT", bytes);
  EXPECT_EQ(dump.error, "");
  // Offsets count from the start of the file. The second message is 34 fixed bytes plus 10 for
  // "Ann", "Bob" and two empty strings with their zeros, and the closing word takes 2, hence size
  // - 2 - 34 - 10.
  EXPECT_EQ(dump.text, "== out/00000001.PKT: packet type 2+, " + std::to_string(bytes.size()) +
                           " bytes\n"
                           "Orig:       2:201/1.0\n"
                           "Dest:       2:201/5.3\n"
                           "Date:       2024, month 0 (Jan), day 2, 03:04:05\n"
                           "Baud:       0\n"
                           "Product:    code 0x2211, revision 1.2, data XPKT\n"
                           "Password:   none\n"
                           "Zones:      orig 2, dest 2 (copies 2, 2)\n"
                           "AuxNet:     0\n"
                           "Capability: 0x0001, copy 0x0100\n"
                           "\n"
                           "Message 1 at offset 58\n"
                           "Orig:       201/1\n"
                           "Dest:       201/5\n"
                           "Attribute:  0x0100 Local\n"
                           "Cost:       7\n"
                           "Date:       02 Jan 24  03:04:05\n"
                           "To:         All\n"
                           "From:       Quorbel\n"
                           "Subject:    New area notification\n" +
                           kEchoBody +
                           "\n"
                           "Message 2 at offset " +
                           std::to_string(bytes.size() - 2 - 34 - 10) +
                           "\n"
                           "Orig:       201/1\n"
                           "Dest:       201/5\n"
                           "Attribute:  0x0100 Local\n"
                           "Cost:       7\n"
                           "Date:       02 Jan 24  03:04:05\n"
                           "To:         Ann\n"
                           "From:       Bob\n"
                           "Subject:    \n"
                           "Kludges:    none\n"
                           "Text:       none\n"
                           "\n"
                           "End of packet at offset " +
                           std::to_string(bytes.size() - 2) + ", 2 messages\n");
}

TEST(MailDumpTest, PacketHeaderVariants) {
  // A plain type-2 header: no capability word, the zones in the older fields only.
  std::string plain = PacketHeader();
  // Both capability words have to go. The bytes of the points, the high product byte and the minor
  // revision are still in the header, but the dump then ignores them: the destination changes from
  // 5.3 to 5.0 and the product from 0x2211 to 0x11.
  plain.replace(40, 2, W(0));
  plain.replace(44, 2, W(0));
  plain += W(0);
  MailDump dump = DumpPacket(plain);
  EXPECT_EQ(dump.error, "");
  EXPECT_EQ(dump.text,
            "packet type 2, 60 bytes\n"
            "Orig:       2:201/1.0\n"
            "Dest:       2:201/5.0\n"
            "Date:       2024, month 0 (Jan), day 2, 03:04:05\n"
            "Baud:       0\n"
            "Product:    code 0x11, revision 1\n"
            "Password:   none\n"
            "Capability: 0x0000, copy 0x0000 (no type 2+ header)\n"
            "\n"
            "End of packet at offset 58, 0 messages\n");

  // A point sends with net 0xFFFF and its boss's net in the auxiliary field; a password is
  // never shown; a bad month and bytes behind the end are pointed out.
  std::string point = PacketHeader();
  // Each replacement is as long as what it replaces, so the later offsets still hold. "Secret"
  // fills 6 of the 8 password bytes and leaves two zeros behind it.
  point.replace(20, 2, W(0xFFFF));
  point.replace(38, 2, W(201));
  point.replace(50, 2, W(7));
  point.replace(26, 6, "Secret");
  // Months count from 0, so 11 is December and 12 is the first value out of range.
  point.replace(6, 2, W(12));
  point += W(0) + "junk";
  dump = DumpPacket(point);
  EXPECT_EQ(dump.error, "");
  EXPECT_EQ(dump.text.find("Secret"), std::string::npos);
  EXPECT_NE(dump.text.find("Orig:       2:201/1.7\n"), std::string::npos) << dump.text;
  EXPECT_NE(dump.text.find("Password:   set (not shown)\n"), std::string::npos);
  EXPECT_NE(dump.text.find("month 12 (?)"), std::string::npos);
  EXPECT_NE(dump.text.find("Trailing:   4 bytes after the end\n"), std::string::npos);
}

// The destination zone is left at 0 while the origin zone is 2, so a dump that took one for the
// other would show up in the addresses.
TEST(MailDumpTest, StoredMessageShowsHeaderKludgesAreaAndText) {
  TestMsg m;
  m.fromName = "Ann Node";
  m.toName = "AreaFix";
  m.subject = "secret -l";
  m.dateTime = "02 Jan 24  03:04:05";
  m.origZone = 2;
  m.origNet = 201;
  m.origNode = 100;
  m.destNet = 201;
  m.destNode = 1;
  m.destPoint = 3;
  m.attribute = 0x0181;
  m.timesRead = 4;
  m.replyTo = 9;
  m.text = kEchoText;
  // EncodeMsg ends the text with a zero byte unless told otherwise, so "tail" lies behind the end
  // and is reported by its length, not shown as text.
  std::string bytes = EncodeMsg(m) + "tail";
  MailDump dump = DumpMailFile("bad/7.msg", bytes);
  EXPECT_EQ(dump.error, "");
  EXPECT_EQ(dump.text, "== bad/7.msg: stored message, " + std::to_string(bytes.size()) +
                           " bytes\n"
                           "From:       Ann Node\n"
                           "To:         AreaFix\n"
                           "Subject:    secret -l\n"
                           "Date:       02 Jan 24  03:04:05\n"
                           "Orig:       2:201/100.0\n"
                           "Dest:       0:201/1.3\n"
                           "Attribute:  0x0181 Private KillSent Local\n"
                           "Counters:   times read 4, cost 0, reply to 9, next reply 0\n" +
                           kEchoBody +
                           "End:        4 bytes follow the zero byte that ends the text\n");
}

TEST(MailDumpTest, StoredMessageOddities) {
  // Fields filled to the last byte, a text without zero and without a last CR; an AREA line
  // after the first text line is text.
  TestMsg m;
  // All 36 bytes of the field are used, which leaves no room for a zero. The reader has to stop at
  // the width of the field instead of running on into the To name.
  m.fromName = std::string(36, 'F');
  m.subject = "s";
  m.text = "first\rAREA:LATE\rlast";
  // The false leaves out the zero byte after the text, which gives the different End line below.
  MailDump dump = DumpMessage(EncodeMsg(m, false));
  EXPECT_EQ(dump.error, "");
  // The comparison starts at "From:" to skip the heading, which holds the size of the file.
  EXPECT_EQ(dump.text.substr(dump.text.find("From:")),
            "From:       " + std::string(36, 'F') +
                " (not terminated)\n"
                "To:         \n"
                "Subject:    s\n"
                "Date:       \n"
                "Orig:       0:0/0.0\n"
                "Dest:       0:0/0.0\n"
                "Attribute:  0x0000\n"
                "Counters:   times read 0, cost 0, reply to 0, next reply 0\n"
                "Kludges:    none\n"
                "Text:\n"
                "  first\n"
                "  AREA:LATE\n"
                "  last\n"
                "End:        the text runs to the end of the file, without a zero byte\n");
}

// A known extension wins in either case of letters, even over content of the other kind or no
// content at all. The content decides for an unknown extension such as .msgx, and a dot in a
// directory name is not an extension.
TEST(MailDumpTest, KindComesFromTheExtensionElseTheContent) {
  TestMsg m;
  m.fromName = "A";
  std::string message = EncodeMsg(m);
  std::string packet = PacketHeader() + W(0);
  struct Case {
    const char* name;
    // The 300 bytes of 0xFF are long enough for either header, so length alone must not settle the
    // kind. In the last row the packet header is good, but the word after it is 3, neither a
    // message (2) nor the end (0).
    std::string bytes;
    std::optional<MailKind> want;
  } cases[] = {
      {"1.msg", "", MailKind::Message},
      {"dir/2.MSG", packet, MailKind::Message},
      {"0000000a.Pkt", message, MailKind::Packet},
      {"file.msgx", message, MailKind::Message},
      {"x.pkt/noext", packet, MailKind::Packet},
      {"noext", message, MailKind::Message},
      {"noext", "hello", std::nullopt},
      {"noext", std::string(300, '\xff'), std::nullopt},
      {"noext", PacketHeader() + W(3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfMailFile(c.name, c.bytes), c.want);
  }
  MailDump dump = DumpMailFile("noext", "hello");
  EXPECT_EQ(dump.text, "");
  EXPECT_EQ(dump.error, "neither a stored message nor a type-2 packet");
}

// Each row breaks one thing in an otherwise good packet, so the reason reported can only come from
// that. The second message starts at 58 + 51 = 109, since good is 34 fixed bytes plus 17 for its
// strings. Dropping two bytes from good removes the final zero and the last letter of the text.
// The two long strings are one byte over their limits.
TEST(MailDumpTest, BrokenPacketsAreRefusedWithTheReason) {
  std::string header = PacketHeader();
  std::string good = PackedMessage("All", "Me", "Subj", "text");
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"short", header.substr(0, 57), "too short for a packet: 57 bytes, the header alone has 58"},
      {"wrong type", header.substr(0, 18) + W(1) + header.substr(20), "packet type 1, not 2"},
      {"no end", header + good, "the file ends without the zero word that closes a packet"},
      {"bad message type", header + good + W(1) + good,
       "message 2 at offset " + std::to_string(58 + good.size()) + ": type 1, not 2"},
      {"cut header", header + good.substr(0, 20),
       "message 1 at offset 58: the file ends inside its header"},
      {"cut text", header + good.substr(0, good.size() - 2),
       "message 1 at offset 58: the file ends inside the message text"},
      {"long name", header + PackedMessage(std::string(36, 'x'), "Me", "S", "") + W(0),
       "message 1 at offset 58: the To name is longer than the 35 bytes the format allows"},
      {"long subject", header + PackedMessage("All", "Me", std::string(72, 's'), "") + W(0),
       "message 1 at offset 58: the subject is longer than the 71 bytes the format allows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DumpPacket(c.bytes).error, c.error);
  }
  // One byte below the 190 of a stored message header, the longest input that must still be
  // refused for its size.
  EXPECT_EQ(DumpMessage(std::string(189, 'x')).error,
            "too short for a stored message: 189 bytes, the header alone has 190");
}

TEST(MailDumpTest, EveryCutOfAFileIsReportedAndNoBytesCrashTheDump) {
  std::string packet = PacketHeader() + PackedMessage("All", "Q", "S", kEchoText) + W(0);
  // The loop stops one byte before the full length, because the whole packet is valid. The last
  // cut leaves half of the closing word, which must not pass for an end.
  for (size_t n = 0; n < packet.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(DumpPacket(packet.substr(0, n)).error, "");
  }
  std::mt19937 random(12);
  for (int round = 0; round < 2000; ++round) {
    // Lengths from 0 to 399 fall on both sides of the 58 and 190 bytes that the two headers need.
    std::string bytes(random() % 400, '\0');
    // About one byte in four is zero, so that strings end early and the readers get past the first
    // field more often.
    for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
    // Mostly valid headers, so that the message reader gets random bytes to chew on.
    if (round % 2 == 0) bytes = PacketHeader() + W(2) + bytes;
    // The three names lead the same bytes to the message reader, to the packet reader and to the
    // choice by content.
    for (const char* name : {"a.msg", "a.pkt", "a"}) {
      MailDump dump = DumpMailFile(name, bytes);
      for (char c : dump.text) {
        // Where char is signed, bytes from 0x80 up are negative; the cast makes the range check
        // work on 0 to 255 and lets a failure print the byte as a number.
        auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte == '\n' || (byte >= 32 && byte < 127)) << int{byte};
      }
    }
  }
}

}  // namespace
}  // namespace tolm::test
