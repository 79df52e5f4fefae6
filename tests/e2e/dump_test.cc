// The built tolm-dump on netmail the built program wrote, on a packet of the program's packet
// writer and on a packet of an independent tosser; its exit codes for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/area_database.h"
#include "config/run_context.h"
#include "mail/packet_writer.h"
#include "platform/clock.h"
#include "support/crashmail.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// Runs the tolm-dump binary in a scratch directory and compares what it prints, mostly as one
// whole string. Input comes from a run of the main program, from the packet writer called
// in-process, from crashmail, or from junk files written by hand. Where the input holds values
// that vary, such as the date or the MSGID serial, the test first decodes the same file with the
// support decoder and builds the expected text from that. Producing the file and decoding it must
// therefore come before the comparison.
const char kUsage[] =
    "Usage: tolm-dump FILE...\n"
    "Prints stored netmail messages (*.MSG) and echomail packets (*.PKT) readably.\n"
    "Exit code: 0 every file dumped, 1 a file unreadable or not whole, 2 a usage error.\n";

// File names are passed relative to dir, and the report's heading repeats them as given, so
// expected texts can be written without the scratch path.
RunResult Dump(const std::string& dir, const std::vector<std::string>& args) {
  return RunBinary(TOLM_DUMP_BINARY, dir, args);
}

TEST(DumpEndToEndTest, ShowsTheNetmailTheProgramWrote) {
  TempDir dir;
  // Flags C, K and H and a point in another zone bring out attribute bits and three kludges.
  WriteFile(dir.File("tolm.cfg"),
            "Address 2:201/1\n"
            "Address 3:33/1\n"
            "NetMail netmail\n"
            "SquishCfg Squish.cfg\n"
            "UseMSGID\n"
            "Node 3:33/5.2 ZedSecret A +C +K +H \"Zed Point\"\n"
            "EchoArea ALPHA.ECHO A \"Alpha talk\"\n");
  WriteFile(dir.File("Squish.cfg"), "EchoArea ALPHA.ECHO /msg/alpha 3:33/5.2\n");
  std::filesystem::create_directory(dir.File("netmail"));
  // Exit code 1 is the expected result of this run, not a failure. The report becomes 2.msg
  // although the directory starts empty.
  ASSERT_EQ(RunTolm(dir.path(), {"AVAIL", "3:33/5.2"}).exitCode, 1);

  // The date and the serial that hangs on it come from the system clock.
  std::string bytes = ReadFile(dir.File("netmail/2.msg"));
  TestMsg written;
  ASSERT_TRUE(DecodeMsg(bytes, written));
  std::vector<std::string> lines = MsgLines(written.text);
  // lines[0] is read below, so an empty text has to stop the test here.
  ASSERT_FALSE(lines.empty());
  RunResult r = Dump(dir.path(), {"netmail/2.msg"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // The header shows zone 0 and point 0 for both addresses; the zone 3 appears only in the INTL
  // kludge and the point 2 only in TOPT. The attribute is the sum 0x0001 + 0x0002 + 0x0080 +
  // 0x0100 = 0x0183, printed as four names. The leading control byte of a kludge is printed as ^A,
  // hence substr(1) on the line taken from the file.
  EXPECT_EQ(r.out, "== netmail/2.msg: stored message, " + std::to_string(bytes.size()) +
                       " bytes\n"
                       "From:       Quorbel\n"
                       "To:         Zed Point\n"
                       "Subject:    Available report\n"
                       "Date:       " +
                       written.dateTime +
                       "\n"
                       "Orig:       0:33/1.0\n"
                       "Dest:       0:33/5.0\n"
                       "Attribute:  0x0183 Private Crash KillSent Local\n"
                       "Counters:   times read 0, cost 0, reply to 0, next reply 0\n"
                       "Kludges:\n"
                       "  ^A" +
                       lines[0].substr(1) +
                       "\n"
                       "  ^AINTL 3:33/5.2 3:33/1.0\n"
                       "  ^ATOPT 2\n"
                       "Text:\n"
                       "\n"
                       "  List of all areas available for node 3:33/5.2\n"
                       "  ---------------------------------------------\n"
                       "  ALPHA.ECHO Linked   A Alpha talk\n"
                       "  ---\n"
                       "  Total available: 1\n"
                       "  Total linked:    1\n"
                       "  Total passive:   0\n"
                       "\n"
                       "  --- Quorbel(OS/2) 0.42\n");
  // The expected dump copies this line from the message itself, so a wrong address would match on
  // both sides; this check pins it. The 17 characters are the control byte, "MSGID: ", the eight
  // of "3:33/1.0" and a space, which stops just before the varying serial.
  EXPECT_EQ(lines[0].substr(0, 17), "\x01MSGID: 3:33/1.0 ");
}

TEST(DumpEndToEndTest, ShowsAnAnnouncementPacket) {
  TempDir dir;
  AreaDatabase db;
  db.AddOwnAddress(NetAddress{2, 201, 1, 0});
  db.settings.NetFile = dir.File("outbound");
  db.settings.Origin = "Example hub";
  std::filesystem::create_directory(dir.File("outbound"));
  Log log(nullptr, nullptr);
  // The month counts from 0: this is 2 January, dumped as "month 0 (Jan)" in the packet header and
  // as "02 Jan 24" in the message.
  FixedClock clock(LocalTime{2024, 0, 2, 3, 4, 5});
  RunState state;
  RunContext ctx{db, log, clock, state};
  WriteFile(dir.File("response.tmp"), "New area NEW.ECHO\n");
  ASSERT_EQ(SendEchoPacket(ctx, "All", "New area notification", db.MainAddress,
                           dir.File("response.tmp"), "ANNOUNCE"),
            0);

  std::string bytes = ReadFile(dir.File("outbound/00000001.PKT"));
  TestPacket packet;
  ASSERT_TRUE(DecodePacket(bytes, packet));
  ASSERT_EQ(packet.messages.size(), 1u);
  std::string msgid = MsgLines(packet.messages[0].text).at(1).substr(1);
  RunResult r = Dump(dir.path(), {"outbound/00000001.PKT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // The AREA line is shown as a field of its own and the MSGID under Kludges, while SEEN-BY stays
  // in the text. The end offset is that of the two closing zero bytes: with n bytes of text it is
  // 58 + 34 + 4 + 8 + 22 + n + 1 = 127 + n, in a file of 129 + n bytes.
  EXPECT_EQ(r.out, "== outbound/00000001.PKT: packet type 2+, " + std::to_string(bytes.size()) +
                       " bytes\n"
                       "Orig:       2:201/1.0\n"
                       "Dest:       2:201/1.0\n"
                       "Date:       2024, month 0 (Jan), day 2, 03:04:05\n"
                       "Baud:       0\n"
                       "Product:    code 0x0000, revision 0.0, data XPKT\n"
                       "Password:   none\n"
                       "Zones:      orig 2, dest 2 (copies 2, 2)\n"
                       "AuxNet:     0\n"
                       "Capability: 0x0001, copy 0x0100\n"
                       "\n"
                       "Message 1 at offset 58\n"
                       "Orig:       201/1\n"
                       "Dest:       201/1\n"
                       "Attribute:  0x0000\n"
                       "Cost:       0\n"
                       "Date:       02 Jan 24  03:04:05\n"
                       "To:         All\n"
                       "From:       Quorbel\n"
                       "Subject:    New area notification\n"
                       "Kludges:\n"
                       "  ^A" +
                       msgid +
                       "\n"
                       "Area:       ANNOUNCE\n"
                       "Text:\n"
                       "\n"
                       "  New area NEW.ECHO\n"
                       "\n"
                       "  --- Quorbel(OS/2) 0.42\n"
                       "   * Origin: Example hub (2:201/1.0)\n"
                       "  SEEN-BY: 201/1\n"
                       "\n"
                       "End of packet at offset " +
                       std::to_string(bytes.size() - 2) + ", 1 message\n");
}

TEST(DumpEndToEndTest, ReadsThePacketOfAnIndependentTosser) {
  std::string crashmail = FindCrashmail();
  if (crashmail.empty()) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; "
                    "scripts/install_deps installs it): foreign packet not dumped";
  }
  TempDir dir;
  std::vector<std::string> out = ExportAvailReport(crashmail, dir.path());
  ASSERT_EQ(out.size(), 1u) << CrashmailOutput(dir.path());

  // The extension is the tosser's own: the content tells that it is a packet.
  RunResult r = Dump(dir.path(), {out[0]});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  // Splits at line ends without adding an empty piece after the last one: "a\nb\n" gives "a" and
  // "b", since pos is then 4, the size. So lines.back() is the last printed line. Output without a
  // final line end is handled by the min, which turns npos into the size.
  for (size_t pos = 0, end; pos < r.out.size(); pos = end + 1) {
    end = std::min(r.out.find('\n', pos), r.out.size());
    lines.push_back(r.out.substr(pos, end - pos));
  }
  ASSERT_FALSE(lines.empty());
  // Only lines that the exported report settles are checked; the rest of a foreign packet's header
  // is left open.
  for (const char* line :
       {"Dest:       2:50/10.0", "Message 1 at offset 58", "To:         John Sysop",
        "From:       Quorbel", "Subject:    Available report", "  --- Quorbel(OS/2) 0.42"}) {
    EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << r.out;
  }
  EXPECT_EQ(lines.back(), "End of packet at offset " + std::to_string(ReadFile(out[0]).size() - 2) +
                              ", 1 message");
}

TEST(DumpEndToEndTest, RefusesWhatItCannotShow) {
  TempDir dir;
  WriteFile(dir.File("junk.msg"), "short");
  // Neither the extension nor the content names a format here, so the error differs from that for
  // junk.msg, which is measured against the stored message header.
  WriteFile(dir.File("junk.bin"), "hello");
  // The name holds a real ESC byte, which would clear a terminal if printed raw; the error must
  // show it as the four characters \x1B.
  WriteFile(dir.File("evil\x1b[2J.pkt"), "x");
  // One run each: the arguments, the exit code and the whole of standard error. The case with
  // three names shows that a bad file does not end the run: each gets its own line, in argument
  // order, and the code is still 1.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{}, 2, kUsage},
      {{"-q", "junk.msg"}, 2, std::string("tolm-dump: unknown option -q\n") + kUsage},
      {{"junk.msg"},
       1,
       "tolm-dump: junk.msg: too short for a stored message: 5 bytes, the header alone has 190\n"},
      {{"junk.bin", "missing.msg", "."},
       1,
       "tolm-dump: junk.bin: neither a stored message nor a type-2 packet\n"
       "tolm-dump: missing.msg: cannot read: No such file or directory\n"
       "tolm-dump: .: cannot read: not a regular file\n"},
      {{"--", "evil\x1b[2J.pkt"},
       1,
       "tolm-dump: evil\\x1B[2J.pkt: too short for a packet: 1 bytes, the header alone has 58\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = Dump(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    // A refused file leaves no heading or partial dump on standard output.
    EXPECT_EQ(r.out, "");
  }
  // Requested help goes to standard output with code 0; the same text after a usage error goes to
  // standard error with code 2.
  RunResult help = Dump(dir.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, kUsage);
}

}  // namespace
}  // namespace tolm::test
