// Numbering of new message files, the text-line and header readers, the Received mark and the
// date texts, over real temporary directories.
#include "mail/stored_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "mail/mail_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// Checks the helpers for numbered message files against real temporary directories and small byte
// strings: choosing the next file name, listing files, reading headers and text lines, and setting
// the Received bit. The numbering tests share the fixture's context and state: ScanMsgNumbers sets
// HighMsgNumber and a successful NextMsgName moves it on, so the order of calls within a test
// matters. Where a header is read, it comes first and ReadTextLine then continues on the same
// stream. FileCloser closes that stream even when a failed assertion leaves the test early.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

TEST(DateTextTest, TwoDigitFieldsAndEnglishMonths) {
  LocalTime t{2024, 0, 2, 3, 4, 5};
  EXPECT_EQ(DateStamp(t), "02 Jan 24  03:04:05");
  EXPECT_EQ(HeaderDate(t), "02 Jan 24  03:04:05");
  // This form has one space between date and time, where the other two have two.
  EXPECT_EQ(SplitDateStamp(t), "02 Jan 24 03:04:05");
  LocalTime late{2099, 11, 31, 23, 59, 58};
  EXPECT_EQ(DateStamp(late), "31 Dec 99  23:59:58");
  EXPECT_EQ(SplitDateStamp(late), "31 Dec 99 23:59:58");
  LocalTime y2k{2000, 4, 15, 12, 0, 0};
  EXPECT_EQ(HeaderDate(y2k), "15 May 00  12:00:00");
}

// Digits are read up to the first other character, so 7a gives 7, while a leading sign gives 0.
// The largest signed 32-bit value still fits; a number beyond it gives 0 rather than a wrapped
// value.
TEST(MsgNumberOfNameTest, LeadingDigitsBeforeTheDot) {
  const struct {
    const char* name;
    std::int32_t number;
  } cases[] = {
      {"5.msg", 5},          {"12.MSG", 12}, {"abc.msg", 0}, {"7a.msg", 7},
      {"007.msg", 7},        {".msg", 0},    {"-3.msg", 0},  {"2147483647.msg", 2147483647},
      {"99999999999.msg", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MsgNumberOfName(c.name), c.number);
  }
}

using NumberingTest = MailFixture;

TEST_F(NumberingTest, ContinuesAfterTheHighestNumberOfAnyCase) {
  WriteFile(dir.File("netmail/5.msg"), "x");
  WriteFile(dir.File("netmail/12.MSG"), "x");
  WriteFile(dir.File("netmail/readme.txt"), "x");
  WriteFile(dir.File("netmail/40.txt"), "x");
  ScanMsgNumbers(ctx);
  EXPECT_EQ(state.HighMsgNumber, 12);
  EXPECT_EQ(NextMsgName(ctx), dir.File("netmail/13.msg"));
  // Another program takes 15 meanwhile: the name is skipped, never reused.
  WriteFile(dir.File("netmail/15.msg"), "x");
  // 14 follows although 13 was not created: the counter advances with the names given out, not
  // with the files on disk.
  EXPECT_EQ(NextMsgName(ctx), dir.File("netmail/14.msg"));
  EXPECT_EQ(NextMsgName(ctx), dir.File("netmail/16.msg"));
  // A second scan in the same run keeps the known number.
  WriteFile(dir.File("netmail/100.msg"), "x");
  ScanMsgNumbers(ctx);
  EXPECT_EQ(state.HighMsgNumber, 16);
}

TEST_F(NumberingTest, EmptyOrMissingDirectoryStartsAtTwo) {
  ScanMsgNumbers(ctx);
  EXPECT_EQ(state.HighMsgNumber, 1);
  EXPECT_EQ(NextMsgName(ctx), dir.File("netmail/2.msg"));

  // A scan leaves an already known number alone, so the missing directory needs a fresh state to
  // show its own result.
  RunState fresh;
  RunContext other{db, log, clock, fresh};
  db.settings.NetMail = dir.File("missing");
  ScanMsgNumbers(other);
  EXPECT_EQ(fresh.HighMsgNumber, 1);
}

TEST_F(NumberingTest, NamesThatAreNoNumbersCountAsZero) {
  WriteFile(dir.File("netmail/abc.msg"), "x");
  WriteFile(dir.File("netmail/7a.msg"), "x");
  ScanMsgNumbers(ctx);
  EXPECT_EQ(state.HighMsgNumber, 7);
}

TEST_F(NumberingTest, FoldersAndDanglingLinksAreNoMessagesButTheirNamesAreTaken) {
  std::filesystem::create_directory(dir.File("netmail/20.msg"));
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("netmail/30.msg"));
  WriteFile(dir.File("netmail/3.msg"), "x");
  ScanMsgNumbers(ctx);
  EXPECT_EQ(state.HighMsgNumber, 3);
  EXPECT_EQ(ListMessageFiles(dir.File("netmail")), std::vector<std::string>{"3.msg"});
  state.HighMsgNumber = 19;
  EXPECT_EQ(NextMsgName(ctx), dir.File("netmail/21.msg"));  // the folder's number is skipped
}

TEST_F(NumberingTest, NoNameWhenNumbersRunOutOrNoDirectoryIsSet) {
  // The limit is 2147483646, one below the largest signed 32-bit value, so even the limit plus one
  // still fits. It is the last number given out, and the failing call after it leaves the counter
  // where it was.
  state.HighMsgNumber = kMaxMsgNumber - 1;
  EXPECT_EQ(NextMsgName(ctx), dir.File("netmail/2147483646.msg"));
  EXPECT_EQ(NextMsgName(ctx), std::nullopt);
  EXPECT_EQ(state.HighMsgNumber, kMaxMsgNumber);
  // Put back so that the next missing name is due to the unset directory and not to the used-up
  // numbers.
  state.HighMsgNumber = 1;
  db.settings.NetMail.reset();
  EXPECT_EQ(NextMsgName(ctx), std::nullopt);
}

TEST(ListMessageFilesTest, NumbersInNumericOrderThenNamesWithoutRegardToCase) {
  TempDir dir;
  for (const char* name : {"b.MSG", "A.msg", "10.msg", "2.Msg", "c.txt", "msg", "9.msg", "7a.msg",
                           "0011.msg", "99999999999999999999.msg", "0.msg", "1.2.msg"}) {
    WriteFile(dir.File(name), "x");
  }
  // Names made only of digits come first, by value: 0011 follows 10, and the 20-digit name still
  // sorts after them though it exceeds 64 bits. The others follow as text. 7a.msg is among them,
  // although MsgNumberOfName gives 7 for it.
  EXPECT_EQ(ListMessageFiles(dir.path()),
            (std::vector<std::string>{"0.msg", "2.Msg", "9.msg", "10.msg", "0011.msg",
                                      "99999999999999999999.msg", "1.2.msg", "7a.msg", "A.msg",
                                      "b.MSG"}));
  EXPECT_TRUE(ListMessageFiles(dir.File("missing")).empty());
}

// Reads every line of a message text the way the readers do.
std::vector<std::pair<int, std::string>> ReadAllLines(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir.File("t"), bytes);
  FilePtr f(std::fopen(dir.File("t").c_str(), "rb"));
  std::vector<std::pair<int, std::string>> lines;
  std::string line;
  for (;;) {
    int result = ReadTextLine(f.get(), line, 13);
    // Stored before the end test so that the last line is kept too. The end of a stream shows only
    // when a read goes past it, so a text ending in CR yields one more, empty line.
    lines.emplace_back(result, line);
    if (result == 0 || std::feof(f.get())) break;
  }
  return lines;
}

TEST(ReadTextLineTest, CrEndsLinesLfIsDropped) {
  using L = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(ReadAllLines("Hello\r\nWorld\r"), (L{{1, "Hello"}, {1, "World"}, {1, ""}}));
  // The literal is split because f is a hex digit: \x01fmpt would start with the byte 0x1f. The
  // last piece has no CR and meets the end in the same read, so no empty line follows.
  EXPECT_EQ(ReadAllLines("\x01"
                         "fmpt 3\rtext"),
            (L{{1,
                "\x01"
                "fmpt 3"},
               {1, "text"}}));
  // Only LF line ends: one line, the LFs gone.
  EXPECT_EQ(ReadAllLines("one\ntwo\nthree\n"), (L{{1, "onetwothree"}}));
  // Soft returns stay in the line.
  EXPECT_EQ(ReadAllLines("a\x8D"
                         "b\r"),
            (L{{1,
                "a\x8D"
                "b"},
               {1, ""}}));
}

TEST(ReadTextLineTest, AZeroByteEndsTheText) {
  using L = std::vector<std::pair<int, std::string>>;
  // The length is given because a string built from the bare literal would stop at the zero byte.
  // Result 0 reports that byte, and the text after it is not returned.
  EXPECT_EQ(ReadAllLines(std::string("Hel\0lo\rmore\r", 12)), (L{{0, "Hel"}}));
  EXPECT_EQ(ReadAllLines(std::string("last\r\0", 6)), (L{{1, "last"}, {0, ""}}));
}

TEST(ReadTextLineTest, VeryLongLinesAreReadWhole) {
  std::string longLine(100000, 'x');
  auto lines = ReadAllLines(longLine + "\rend");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, longLine);
  EXPECT_EQ(lines[1].second, "end");
}

TEST(ReadMsgHeaderTest, ShortFilesGiveNoHeader) {
  TempDir dir;
  TestMsg msg;
  msg.fromName = "Sender";
  msg.attribute = 0x0181;
  msg.text = "body\r";
  std::string whole = EncodeMsg(msg);
  // The header takes 190 bytes, so 189 is the longest file that must be refused.
  for (size_t size : {size_t{0}, size_t{1}, size_t{189}}) {
    SCOPED_TRACE(size);
    WriteFile(dir.File("m"), whole.substr(0, size));
    FilePtr f(std::fopen(dir.File("m").c_str(), "rb"));
    MsgHeader header;
    EXPECT_FALSE(ReadMsgHeader(f.get(), header));
  }
  WriteFile(dir.File("m"), whole);
  FilePtr f(std::fopen(dir.File("m").c_str(), "rb"));
  MsgHeader header;
  ASSERT_TRUE(ReadMsgHeader(f.get(), header));
  EXPECT_EQ(header.fromName, "Sender");
  EXPECT_EQ(header.attribute, 0x0181);
  std::string line;
  EXPECT_EQ(ReadTextLine(f.get(), line), 1);
  EXPECT_EQ(line, "body");
}

TEST(ReadMsgHeaderTest, CutAndGarbledFilesAreReadWithoutHarm) {
  TempDir dir;
  TestMsg msg;
  msg.fromName = "Sender";
  msg.text =
      "\x01MSGID: 2:50/10 1234abcd\r\x01"
      "FMPT 3\rAREA:X\r\n" +
      std::string(3000, 'y') + "\rline\n\n";
  std::string whole = EncodeMsg(msg);
  std::string garbled = whole;
  // Overwriting each seventh byte hits both header and text, in the same way on each run.
  for (size_t i = 0; i < garbled.size(); i += 7) garbled[i] = static_cast<char>(i * 31);
  for (const std::string* bytes : {&whole, &garbled}) {
    for (size_t size = 1; size <= bytes->size(); size += 3) {
      SCOPED_TRACE(size);
      std::string cut = bytes->substr(0, size);
      // The stream reads from cut itself, which is declared first and so outlives it.
      FilePtr f(fmemopen(cut.data(), cut.size(), "rb"));
      ASSERT_NE(f, nullptr);
      MsgHeader header;
      if (!ReadMsgHeader(f.get(), header)) {
        // Only a short file is refused; garbled contents of 190 bytes or more still give a header.
        EXPECT_LT(size, 190u);
        continue;
      }
      EXPECT_LE(header.fromName.size(), 36u);
      EXPECT_LE(header.subject.size(), 72u);
      size_t total = 0;
      std::string line;
      int lines = 0;
      while (ReadTextLine(f.get(), line) == 1 && !std::feof(f.get())) {
        total += line.size();
        // A line uses up at least one byte and the file has fewer than 10000, so this stops a
        // reader that no longer moves forward.
        ASSERT_LT(++lines, 10000);
      }
      EXPECT_LE(total, size - 190);
    }
  }
}

using MarkReceivedTest = MailFixture;

TEST_F(MarkReceivedTest, SetsOnlyTheReceivedBit) {
  TestMsg msg;
  msg.fromName = "Sender";
  msg.subject = "pw";
  msg.attribute = 0x0181;
  msg.text = "text\r";
  std::string path = dir.File("netmail/3.msg");
  WriteFile(path, EncodeMsg(msg));
  log.Verbosity = 1;
  EXPECT_EQ(MarkReceived(path, log), 0);
  // This is 0x0181 with bit 0x0004 added. Comparing the whole file shows that no other byte
  // changed.
  msg.attribute = 0x0185;
  EXPECT_EQ(ReadFile(path), EncodeMsg(msg));
  EXPECT_EQ(MarkReceived(path, log), 0);  // marking twice changes nothing more
  EXPECT_EQ(ReadFile(path), EncodeMsg(msg));
  EXPECT_EQ(Logged(), " + " + path + " (Rcv)\n + " + path + " (Rcv)\n");
}

TEST_F(MarkReceivedTest, MissingShortFolderOrFifoFilesAreReported) {
  HangGuard guard(20);  // a FIFO must not hold the mark
  std::string missing = dir.File("netmail/9.msg");
  std::string shortFile = dir.File("netmail/10.msg");
  std::string folder = dir.File("netmail/11.msg");
  std::string fifo = dir.File("netmail/12.msg");
  WriteFile(shortFile, std::string(100, 'x'));
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(MakeFifo(fifo));
  EXPECT_EQ(MarkReceived(missing, log), 1);
  EXPECT_EQ(MarkReceived(shortFile, log), 1);
  EXPECT_EQ(MarkReceived(folder, log), 1);
  EXPECT_EQ(MarkReceived(fifo, log), 1);
  // The short file is reported like the others but left as it was, and marking a missing file must
  // not create it.
  EXPECT_EQ(ReadFile(shortFile), std::string(100, 'x'));
  EXPECT_FALSE(FileExists(missing));
  EXPECT_EQ(Logged(), "fido: fail(open) " + missing + "\nfido: fail(open) " + shortFile +
                          "\nfido: fail(open) " + folder + "\nfido: fail(open) " + fifo + "\n");
}

}  // namespace
}  // namespace tolm::test
