// The netmail writer's messages compared whole with messages encoded by the test-side codec.
#include "mail/netmail_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "mail/mail_fixture.h"
#include "mail/msgid_serial.h"
#include "mail/stored_message.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// The header's date has two blanks before the time, whereas the SPLIT lines expected further down
// carry the same moment with one.
constexpr const char* kDate = "02 Jan 24  03:04:05";
// Its leading CR makes the blank line between the text and the tear line. Of a split text the last
// part alone ends with it.
constexpr const char* kTear = "\r--- Quorbel(OS/2) 0.42\r";

class NetmailWriterTest : public MailFixture {
 protected:
  // The message the writer makes for destination 2:50/10 with the given text after the header.
  TestMsg Expected(const std::string& text, const std::string& subject = "Report") const {
    TestMsg m;
    m.fromName = "Quorbel";
    m.toName = "John Sysop";
    m.subject = subject;
    m.dateTime = kDate;
    m.destNode = 10;
    m.destNet = 50;
    m.origNode = 1;
    m.origNet = 50;
    m.attribute = kAttrPrivate;
    m.text = text;
    return m;
  }

  std::string Msg(int number) const {
    return ReadFile(dir.File("netmail/" + std::to_string(number) + ".msg"));
  }

  // Names of the files in the netmail directory, sorted.
  std::vector<std::string> NetmailFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("netmail"))) {
      names.push_back(e.path().filename().string());
    }
    // A directory is listed in no fixed order. The sort is by characters, so "10.msg" would stand
    // before "2.msg".
    std::sort(names.begin(), names.end());
    return names;
  }

  // The sender name is left empty, so the writer puts the robot's name into the header. The result
  // is the writer's own: 1 on success and -1 on failure.
  int Send(const std::string& text, const NetAddress& to = NetAddress{2, 50, 10, 0},
           const std::string& toName = "John Sysop", const std::string& subject = "Report") {
    return SendNetmail(ctx, "", toName, subject, to, TextFile(text));
  }

  std::string SentLine(int number, const std::string& toName = "John Sysop",
                       const std::string& address = "2:50/10.0") const {
    return " - Sent " + dir.File("netmail/" + std::to_string(number) + ".msg") + " to " + toName +
           " (" + address + ")\n";
  }
};

TEST_F(NetmailWriterTest, WritesOneMessageWithCrOnlyLines) {
  // Both CR LF and a lone LF end a line and become one CR, the empty line stays as a CR of its
  // own, and the last line gets a CR although it had no LF. The CR in front of the text is the
  // blank line that follows the kludges, of which there are none here.
  EXPECT_EQ(Send("Hello world\r\nSecond line\n\nlast"), 1);
  EXPECT_TRUE(state.NetmailWritten);
  EXPECT_EQ(Msg(2),
            EncodeMsg(Expected("\rHello world\rSecond line\r\rlast\r" + std::string(kTear))));
  EXPECT_EQ(Logged(), SentLine(2));
  EXPECT_EQ(NetmailFiles(), std::vector<std::string>{"2.msg"});
}

// The log names the To name the header carries, so an uplink request's line names its robot.
TEST_F(NetmailWriterTest, EmptyNamesBecomeTheRobotsNameInTheHeaderAndTheLog) {
  EXPECT_EQ(SendNetmail(ctx, "", "", "Report", NetAddress{2, 50, 10, 0}, TextFile("x\n")), 1);
  TestMsg want = Expected("\rx\r" + std::string(kTear));
  want.toName = "Quorbel";
  EXPECT_EQ(Msg(2), EncodeMsg(want));
  EXPECT_EQ(
      SendNetmail(ctx, "AutoLinkRequest", "", "pw", NetAddress{2, 50, 10, 0}, TextFile("y\n")), 1);
  want = Expected("\ry\r" + std::string(kTear), "pw");
  want.fromName = "AutoLinkRequest";
  want.toName = "Quorbel";
  EXPECT_EQ(Msg(3), EncodeMsg(want));
  EXPECT_EQ(Logged(), SentLine(2, "Quorbel") + SentLine(3, "Quorbel"));
}

// The MSGID line of netmail number.
std::string MsgIdOf(const std::string& bytes) {
  // Gives the first line of the message if it is a MSGID, so that kludge has to lead the text; the
  // other two results are words that equal no expected id.
  TestMsg msg;
  if (!DecodeMsg(bytes, msg)) return "undecodable";
  std::vector<std::string> lines = MsgLines(msg.text);
  return !lines.empty() && lines[0].rfind("\x01MSGID: ", 0) == 0 ? lines[0] : "none";
}

TEST_F(NetmailWriterTest, EveryMessageHasASerialOfItsOwnFromTheClockUp) {
  db.settings.UseMSGID = true;
  Send("x\n");
  EXPECT_EQ(Msg(2),
            EncodeMsg(Expected("\x01MSGID: 2:50/1.0 65937d25\r\rx\r" + std::string(kTear))));
  // The same second: the serials go on counting (65937d25 is 2024-01-02 03:04:05 since 1970).
  Send("y\n");
  // The address in the MSGID follows the sender address, but the count is shared: it goes on to
  // 65937d27 instead of starting again for the new address.
  db.SenderAddress = NetAddress{21, 2, 150, 0};
  Send("z\n");
  EXPECT_EQ(MsgIdOf(Msg(3)), "\x01MSGID: 2:50/1.0 65937d26");
  EXPECT_EQ(MsgIdOf(Msg(4)), "\x01MSGID: 21:2/150.0 65937d27");
  // A later clock starts from itself again.
  clock.Set(LocalTime{2024, 0, 2, 3, 5, 5});
  // Sixty seconds later: 0x65937d25 + 0x3c is 0x65937d61, above the last serial used, so the clock
  // decides.
  Send("w\n");
  EXPECT_EQ(MsgIdOf(Msg(5)), "\x01MSGID: 21:2/150.0 65937d61");
  EXPECT_FALSE(std::filesystem::exists(dir.File("tolm.msgid")));  // no file named, none kept
}

TEST_F(NetmailWriterTest, SerialsNeverRepeatAcrossRunsOfOneSecondOrKilledRuns) {
  db.settings.UseMSGID = true;
  const std::string file = dir.File("tolm.msgid");
  // One run: it reserves a block before the first serial and gives the rest back at its end.
  state.msgIds.file = file;
  Send("a\n");
  Send("b\n");
  // The file holds the last serial of the reserved block: 0x65937d25 is the first one and
  // 0x65937e24 the 256th.
  EXPECT_EQ(ReadFile(file), "65937e24\n");
  EXPECT_TRUE(SaveMsgIdSerial(ctx));
  // Two serials were used, 65937d25 and 65937d26, so the file drops back to the last one really
  // given out.
  EXPECT_EQ(ReadFile(file), "65937d26\n");
  // The next run in the same second goes on above it.
  state = RunState();
  state.msgIds.file = file;
  // The clock still says 65937d25, but the file says 65937d26, so the serial is one above the
  // file's. The new block then ends at 0x65937d27 + 0xff = 0x65937e26.
  Send("c\n");
  EXPECT_EQ(MsgIdOf(Msg(4)), "\x01MSGID: 2:50/1.0 65937d27");
  // Killed before its end, it leaves its block taken: the next run starts above the block.
  EXPECT_EQ(ReadFile(file), "65937e26\n");
  // Replacing the state without SaveMsgIdSerial stands for the kill: the file keeps the end of the
  // block, and the 255 serials left in it are given up rather than risk a repeat.
  state = RunState();
  state.msgIds.file = file;
  Send("d\n");
  EXPECT_EQ(MsgIdOf(Msg(5)), "\x01MSGID: 2:50/1.0 65937e27");
  EXPECT_EQ(Logged().find("ERROR"), std::string::npos);
}

TEST_F(NetmailWriterTest, AnUnreadableSerialFileIsLoggedAndTheClockGoesOn) {
  db.settings.UseMSGID = true;
  state.msgIds.file = dir.File("tolm.msgid");
  WriteFile(state.msgIds.file, "garbage\n");
  Send("a\n");
  Send("b\n");
  EXPECT_EQ(MsgIdOf(Msg(2)), "\x01MSGID: 2:50/1.0 65937d25");
  EXPECT_EQ(MsgIdOf(Msg(3)), "\x01MSGID: 2:50/1.0 65937d26");
  EXPECT_NE(Logged().find("ERROR: read '" + state.msgIds.file + "' no serial\n"),
            std::string::npos)
      << Logged();
  // The reservation overwrites the bad content, so the next run finds a proper serial to read.
  EXPECT_EQ(ReadFile(state.msgIds.file), "65937e24\n");
}

TEST_F(NetmailWriterTest, KludgesAppearInOrderWhenNeeded) {
  // kludges holds whole lines with their CR, in the order MSGID, INTL, TOPT, FMPT. INTL appears
  // when the zones differ or ForceINTL is set, TOPT for a destination point and FMPT for a
  // sender's point. The byte 0x01 and FMPT are separate literals because a hex escape would also
  // swallow the F.
  const struct {
    const char* name;
    NetAddress destination;
    NetAddress sender;
    bool forceIntl;
    bool useMsgid;
    std::string kludges;
  } cases[] = {
      {"same zone, no point", {2, 50, 10, 0}, {2, 50, 1, 0}, false, false, ""},
      {"other zone",
       {1, 201, 100, 0},
       {2, 50, 1, 0},
       false,
       false,
       "\x01INTL 1:201/100.0 2:50/1.0\r"},
      {"forced INTL", {2, 50, 10, 0}, {2, 50, 1, 0}, true, false, "\x01INTL 2:50/10.0 2:50/1.0\r"},
      {"point destination", {2, 50, 10, 3}, {2, 50, 1, 0}, false, false, "\x01TOPT 3\r"},
      {"point sender",
       {2, 50, 10, 0},
       {2, 50, 1, 7},
       false,
       false,
       "\x01"
       "FMPT 7\r"},
      {"everything",
       {3, 5, 6, 7},
       {2, 50, 1, 2},
       false,
       true,
       "\x01MSGID: 2:50/1.2 65937d25\r\x01INTL 3:5/6.7 2:50/1.2\r\x01TOPT 7\r\x01"
       "FMPT 2\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.settings.ForceINTL = c.forceIntl;
    db.settings.UseMSGID = c.useMsgid;
    db.SenderAddress = c.sender;
    // With the counter at 0 the writer numbers afresh, and with 2.msg gone it arrives at 2 again;
    // otherwise each case would write the next number.
    state.HighMsgNumber = 0;
    std::filesystem::remove(dir.File("netmail/2.msg"));
    ASSERT_EQ(Send("x\n", c.destination), 1);
    TestMsg want = Expected(c.kludges + "\rx\r" + kTear);
    want.destNet = static_cast<std::uint16_t>(c.destination.net);
    want.destNode = static_cast<std::uint16_t>(c.destination.node);
    want.origNet = static_cast<std::uint16_t>(c.sender.net);
    want.origNode = static_cast<std::uint16_t>(c.sender.node);
    EXPECT_EQ(Msg(2), EncodeMsg(want));
  }
}

TEST_F(NetmailWriterTest, NodeFlagsSetAttributes) {
  // Every case starts from Private, 0x0001. C adds 0x0002, K 0x0080 and H 0x0100, so CKH gives
  // 0x0183; V, F, N and R add nothing.
  const struct {
    const char* flags;
    std::uint16_t attribute;
  } cases[] = {{"", 0x0001},  {"C", 0x0003},   {"K", 0x0081},
               {"H", 0x0101}, {"CKH", 0x0183}, {"VFNR", 0x0001}};
  int number = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    AreaDatabase nodes;
    nodes.AddOwnAddress(NetAddress{2, 50, 1, 0});
    nodes.settings.NetMail = db.settings.NetMail;
    NodeEntry node;
    node.address = NetAddress{2, 50, 10, 0};
    for (const char* f = c.flags; *f; ++f) SetBit(LetterBit(*f), node.flags);
    nodes.AddNode(node);
    // The log, clock and state are shared with the fixture, so the message numbers run on from
    // case to case and number can simply count along.
    RunContext other{nodes, log, clock, state};
    ASSERT_EQ(SendNetmail(other, "", "John Sysop", "Report", node.address, TextFile("x\n")), 1);
    TestMsg msg;
    ASSERT_TRUE(DecodeMsg(Msg(number++), msg));
    EXPECT_EQ(msg.attribute, c.attribute);
  }
  // An address that is no configured node gets Private only, even beside a flagged node.
  TestMsg msg;
  ASSERT_EQ(Send("x\n", NetAddress{2, 50, 11, 0}), 1);
  ASSERT_TRUE(DecodeMsg(Msg(number), msg));
  EXPECT_EQ(msg.attribute, 0x0001);
}

TEST_F(NetmailWriterTest, TextOfExactlyMaxMsgPartIsNotSplit) {
  // Each line counts nine characters and its line end, 2 * 10 = 20; the CR in front and the tear
  // line are not part of the sum.
  db.settings.MaxMsgPart = 20;
  Send("aaaaaaaaa\nbbbbbbbbb\n");
  EXPECT_EQ(Msg(2), EncodeMsg(Expected("\raaaaaaaaa\rbbbbbbbbb\r" + std::string(kTear))));
  EXPECT_EQ(NetmailFiles(), std::vector<std::string>{"2.msg"});
}

TEST_F(NetmailWriterTest, OneByteMoreSplitsIntoParts) {
  db.settings.MaxMsgPart = 20;
  db.settings.UseMSGID = true;
  db.SenderAddress = NetAddress{2, 50, 1, 5};
  // 21 bytes against a limit of 20 are announced as two parts, 21 / 20 rounded up. The sender's
  // point shows which kludges are repeated.
  Send("aaaaaaaaa\nbbbbbbbbb\nc");
  const std::string fmpt =
      "\x01"
      "FMPT 5\r";
  // MSGID stands in the first part alone, while FMPT and SPLIT are in both. This part ends after
  // its text with no tear line.
  TestMsg part1 = Expected("\x01MSGID: 2:50/1.5 65937d25\r" + fmpt +
                           "\x01SPLIT: 02 Jan 24 03:04:05 @50/1      00001 01/02 +++++++++++\r"
                           "\raaaaaaaaa\rbbbbbbbbb\r");
  TestMsg part2 = Expected(fmpt +
                               "\x01SPLIT: 02 Jan 24 03:04:05 @50/1      00001 02/02 +++++++++++\r"
                               "\rc\r" +
                               kTear,
                           "Report (Part 2)");
  EXPECT_EQ(Msg(2), EncodeMsg(part1));
  EXPECT_EQ(Msg(3), EncodeMsg(part2));
  EXPECT_EQ(Logged(), SentLine(2) + SentLine(3));
}

TEST_F(NetmailWriterTest, APartEndsAfterTheLineThatPassesTheLimit) {
  db.settings.MaxMsgPart = 10;
  // 31 bytes announce four parts; the one long line fills a single part.
  Send(std::string(30, 'x') + "\n");
  // The total comes from the size, 31 / 10 rounded up, and stays 04 although no further part
  // follows; as the text ends here, this part has the tear line.
  EXPECT_EQ(
      Msg(2),
      EncodeMsg(Expected("\x01SPLIT: 02 Jan 24 03:04:05 @50/1      00001 01/04 +++++++++++\r\r" +
                         std::string(30, 'x') + "\r" + kTear)));
  EXPECT_EQ(NetmailFiles(), std::vector<std::string>{"2.msg"});
}

TEST_F(NetmailWriterTest, MaxMsgPartBelowOneNeverSplits) {
  db.settings.MaxMsgPart = 0;
  Send("one\ntwo\n");
  EXPECT_EQ(Msg(2), EncodeMsg(Expected("\rone\rtwo\r" + std::string(kTear))));
  EXPECT_EQ(NetmailFiles(), std::vector<std::string>{"2.msg"});
}

TEST_F(NetmailWriterTest, LongLinesBecomePiecesAndControlBytesEndALine) {
  // A piece and its terminator fill at most 2047 bytes.
  std::string x2046(2046, 'x');
  // 5000 characters make 2046 + 2046 + 908. In the second text a zero byte or a CR ends the line
  // and the rest up to the LF is dropped, leaving "ab" and "ef". The length 12 is given because
  // the literal holds a zero byte.
  Send(std::string(5000, 'x') + "\n" + std::string("ab\0cd\nef\rgh\n", 12));
  EXPECT_EQ(Msg(2), EncodeMsg(Expected("\r" + x2046 + "\r" + x2046 + "\r" + std::string(908, 'x') +
                                       "\rab\ref\r" + kTear)));
}

// A command text for another robot is sent only when each of its lines stays one message line.
TEST_F(NetmailWriterTest, CommandTextWithALineThatWouldBeBrokenIsNotSent) {
  // The limit counts the LF: 2045 characters and an LF, or 2046 without one, fill a piece of 2046
  // bytes, and one byte more would break the line.
  struct Case {
    std::string text;
    bool sent;
  } cases[] = {
      {std::string(2045, 'x') + "\n", true},        // with its LF, one piece
      {"a\n" + std::string(2046, 'x'), true},         // the last line has no LF to hold
      {"a\n" + std::string(2046, 'x') + "\n", false},  // the LF would make a second line
      {std::string(2046, 'x') + "-%ALL\n", false},
      {"a\nb\n" + std::string(2047, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    state.NetmailWritten = false;
    const std::vector<std::string> before = NetmailFiles();
    // A refusal returns 0, apart from the -1 of a failure, and nothing is written, not even the
    // lines before the long one.
    const int result = SendNetmailWholeLines(ctx, "AutoLinkRequest", "", "pw",
                                             NetAddress{2, 50, 10, 0}, TextFile(c.text));
    EXPECT_EQ(result, c.sent ? 1 : 0);
    EXPECT_EQ(state.NetmailWritten, c.sent);
    EXPECT_EQ(NetmailFiles().size(), before.size() + (c.sent ? 1 : 0));
  }
  const std::string log = Logged();
  EXPECT_NE(log.find(" * Netmail to 2:50/10.0 not sent: line 2 is longer than 2045 bytes\n"),
            std::string::npos);
  EXPECT_NE(log.find(" * Netmail to 2:50/10.0 not sent: line 1 is longer than 2045 bytes\n"),
            std::string::npos);
  EXPECT_NE(log.find(" * Netmail to 2:50/10.0 not sent: line 3 is longer than 2045 bytes\n"),
            std::string::npos);
}

// Kludge lines are the writer's own: no text line may begin with 0x01, also where a long line
// is broken into pieces.
TEST_F(NetmailWriterTest, NoTextLineBeginsAKludge) {
  // 2046 characters fill the first piece, so that the 0x01 added next becomes the first byte of
  // the second piece.
  std::string broken(2046, 'x');
  broken += "\x01" "FLAGS DIR IMM";
  Send("\x01INTL 1:1/1 2:50/1\nok \x01 inside\n" + broken + "\n");
  // A 0x01 at the start of a line or piece becomes '?', one inside a line stays.
  EXPECT_EQ(Msg(2), EncodeMsg(Expected("\r?INTL 1:1/1 2:50/1\rok \x01 inside\r" +
                                       std::string(2046, 'x') + "\r?FLAGS DIR IMM\r" + kTear)));
}

TEST_F(NetmailWriterTest, LongNamesAndSubjectsAreCutToTheirFields) {
  db.settings.MaxMsgPart = 5;
  std::string subject(80, 's');
  ASSERT_EQ(SendNetmail(ctx, std::string(40, 'f'), std::string(40, 't'), subject,
                        NetAddress{2, 50, 10, 0}, TextFile("one\ntwo\n")),
            1);
  TestMsg part1, part2;
  ASSERT_TRUE(DecodeMsg(Msg(2), part1));
  ASSERT_TRUE(DecodeMsg(Msg(3), part2));
  EXPECT_EQ(part1.fromName, std::string(35, 'f'));
  EXPECT_EQ(part1.toName, std::string(35, 't'));
  EXPECT_EQ(part1.subject, std::string(71, 's'));
  // The suffix is kept whole and the subject gives way: 62 + 9 characters make the 71 that fit.
  EXPECT_EQ(part2.subject, std::string(62, 's') + " (Part 2)");
  // The raw fields still end with their terminator.
  std::string raw = Msg(3);
  EXPECT_EQ(raw[35], '\0');
  EXPECT_EQ(raw[143], '\0');
}

TEST_F(NetmailWriterTest, EmptyTextSendsNothing) {
  EXPECT_EQ(Send(""), 1);
  EXPECT_FALSE(state.NetmailWritten);  // nothing there for the mailer
  // The writer had worked out the highest number, 1 for an empty directory, but took none.
  EXPECT_EQ(state.HighMsgNumber, 1);
  EXPECT_TRUE(NetmailFiles().empty());
  EXPECT_EQ(Logged(), "");
}

TEST_F(NetmailWriterTest, MissingTextFileIsReported) {
  std::string path = dir.File("nothing.tmp");
  EXPECT_EQ(SendNetmail(ctx, "", "John Sysop", "Report", NetAddress{2, 50, 10, 0}, path), -1);
  EXPECT_FALSE(state.NetmailWritten);
  EXPECT_TRUE(NetmailFiles().empty());
  // No "Sent" line precedes this one, unlike the create failure in the next test: the text is
  // opened before a message is begun.
  EXPECT_EQ(Logged(), "fido: fail(open) " + path + "\n");
}

// No Sent line names a file that was never made.
TEST_F(NetmailWriterTest, MissingDirectoryIsACreateFailure) {
  db.settings.NetMail = dir.File("gone");
  EXPECT_EQ(Send("x\n"), -1);
  std::string path = dir.File("gone/2.msg");
  EXPECT_EQ(Logged(), "fail(create) " + path + "\n");
}

// An unset or empty NetMail never turns into paths at the root of the file system.
TEST_F(NetmailWriterTest, NoUsableDirectoryWritesNothing) {
  for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    if (value) {
      db.settings.NetMail = value;
    } else {
      db.settings.NetMail.reset();
    }
    state.HighMsgNumber = 0;
    EXPECT_EQ(Send("x\n"), -1);
  }
  EXPECT_EQ(Logged(), "fail(create) NetMail\nfail(create) NetMail\n");
  // An empty directory joined with the file name would give exactly this path.
  EXPECT_FALSE(FileExists("/2.msg"));
}

TEST_F(NetmailWriterTest, ANameTakenMeanwhileIsSkippedNeverOverwritten) {
  // A dangling link looks free to an existence test but the no-replace rename refuses it.
  std::filesystem::create_symlink(dir.File("target"), dir.File("netmail/2.msg"));
  // With 1 as the highest number the writer aims at 2.msg, the name held by the link.
  state.HighMsgNumber = 1;
  EXPECT_EQ(Send("x\n"), 1);
  EXPECT_FALSE(FileExists(dir.File("target")));
  EXPECT_EQ(Msg(3), EncodeMsg(Expected("\rx\r" + std::string(kTear))));
  // The first line names the number aimed at, the second the one really used.
  EXPECT_EQ(Logged(), SentLine(2) + " * " + dir.File("netmail/2.msg") +
                          " was taken meanwhile: published as " + dir.File("netmail/3.msg") +
                          "\n");
  EXPECT_EQ(NetmailFiles(), (std::vector<std::string>{"2.msg", "3.msg"}));  // nothing staged left
  // So does any other entry that holds the next number: the writer never looks before.
  std::filesystem::create_directory(dir.File("netmail/4.msg"));
  EXPECT_EQ(Send("y\n"), 1);
  EXPECT_EQ(Msg(5), EncodeMsg(Expected("\ry\r" + std::string(kTear))));
}

TEST_F(NetmailWriterTest, NoFreeNumberLeavesEarlierPartsAndWritesNothingMore) {
  db.settings.MaxMsgPart = 5;
  // The first part takes kMaxMsgNumber itself, which leaves no number for the second.
  state.HighMsgNumber = kMaxMsgNumber - 1;
  EXPECT_EQ(Send("one\ntwo\n"), -1);
  EXPECT_EQ(NetmailFiles(), std::vector<std::string>{"2147483646.msg"});
  TestMsg part1;
  ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/2147483646.msg")), part1));
  EXPECT_TRUE(part1.terminated);
  EXPECT_EQ(Logged(), " - Sent " + dir.File("netmail/2147483646.msg") +
                          " to John Sysop (2:50/10.0)\nfail(create) " + dir.File("netmail") + "\n");
}

TEST_F(NetmailWriterTest, AMessageWhoseWritingFailsIsRemoved) {
  // Written outside the limited call, because its 4001 bytes are over the limit themselves.
  std::string text = TextFile(std::string(4000, 'x') + "\n");
  std::string logged;
  // 1000 bytes are less than header and text need, so the message breaks off while being written.
  // The log of the limited run comes back in logged.
  int result = WithFileSizeLimit(
      1000,
      [&](RunContext& limited) {
        return SendNetmail(limited, "", "John Sysop", "Report", NetAddress{2, 50, 10, 0}, text);
      },
      logged);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(NetmailFiles().empty());
  EXPECT_FALSE(state.NetmailWritten);  // the exit code must not announce it
  EXPECT_EQ(logged, SentLine(2) + "fail(create) " + dir.File("netmail/2.msg") + "\n");
  // A run that wrote a message before keeps its flag.
  state.NetmailWritten = true;
  EXPECT_EQ(WithFileSizeLimit(
                1000,
                [&](RunContext& limited) {
                  return SendNetmail(limited, "", "John Sysop", "Report", NetAddress{2, 50, 10, 0},
                                     text);
                },
                logged),
            -1);
  EXPECT_TRUE(state.NetmailWritten);
}

}  // namespace
}  // namespace tolm::test
