// The message base reader on bases built by the test-side writer: deletions, reused frames,
// long indexes, file name case, locks, and truncated or garbled bytes.
#include "mail/squish_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "support/fido_codec.h"
#include "support/squish_writer.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::SquishMessage;
using test::SquishWriter;

// Bases are composed in memory by SquishWriter from Numbered messages, then read either straight
// from their bytes through Decode or from disk through ReadSquishBase, and mostly judged by the
// subjects that come back. A selection holds the number of newest messages wanted and the earliest
// DOS stamp, where a stamp of 0 sets no limit. Messages come back oldest first. The last test puts
// the same kind of selection to a folder of numbered .msg files.
SquishMessage Numbered(int n, int day = 1) {
  SquishMessage m;
  m.subject = "Subject " + std::to_string(n);
  m.control = "\x01MSGID: 2:5020/1 " + std::to_string(1000 + n) + "\x01PID: test";
  m.text = "Text " + std::to_string(n) + "\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r";
  m.arrivedDate = test::DosDateWord(2026, 1, day);
  m.arrivedTime = 0x6000;
  return m;
}

std::vector<std::string> Subjects(const BaseRead& read) {
  std::vector<std::string> subjects;
  for (const BaseMessage& m : read.messages) subjects.push_back(m.subject);
  return subjects;
}

// Takes the writer's bytes as they stand at the call, so a test can add or delete messages and
// decode again.
BaseRead Decode(const SquishWriter& writer, BaseSelection sel) {
  std::string data = writer.Data();
  std::string index = writer.Index();
  return DecodeSquishBase(MemorySource(data), MemorySource(index), sel);
}

TEST(SquishBaseTest, NewestMessagesInOrderWithTheirFields) {
  SquishWriter writer;
  for (int n = 1; n <= 5; ++n) writer.Add(Numbered(n), n == 2 ? 40 : 0);
  BaseRead read = Decode(writer, {3, 0});
  ASSERT_EQ(read.status, BaseStatus::Ok) << read.detail;
  EXPECT_EQ(Subjects(read), (std::vector<std::string>{"Subject 3", "Subject 4", "Subject 5"}));
  const BaseMessage& m = read.messages[0];
  EXPECT_EQ(m.fromName, "Alice");
  EXPECT_EQ(m.toName, "All");
  EXPECT_EQ(m.dateText, "01 Jan 26  12:00:00");
  EXPECT_EQ(m.origin, (NetAddress{2, 5020, 1, 0}));
  // Control text is split at its \x01 bytes, which are dropped; the PATH line inside the message
  // text keeps its own.
  EXPECT_EQ(m.kludges, (std::vector<std::string>{"MSGID: 2:5020/1 1003", "PID: test"}));
  EXPECT_EQ(m.text, "Text 3\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
  EXPECT_EQ(Decode(writer, {100, 0}).messages.size(), 5u);
  // A count of 0 means no messages, unlike a stamp of 0, which lets every date through.
  EXPECT_TRUE(Decode(writer, {0, 0}).messages.empty());
  // Messages longer than the first read of a frame, one of them the file's last bytes.
  for (size_t length : {700u, 5000u, 50000u}) {
    SCOPED_TRACE(length);
    SquishMessage longer = Numbered(6);
    // Without any \x01 the control text must come back as one kludge, 100 bytes long for the first
    // length and 7142 for the last.
    longer.control = std::string(length / 7, 'k');
    longer.text = std::string(length, 'x') + "\r";
    writer.Add(longer);
    BaseRead tail = Decode(writer, {1, 0});
    ASSERT_EQ(tail.status, BaseStatus::Ok) << tail.detail;
    ASSERT_EQ(tail.messages.size(), 1u);
    EXPECT_EQ(tail.messages[0].kludges, std::vector<std::string>{longer.control});
    EXPECT_EQ(tail.messages[0].text, longer.text);
  }
  // Longer than a rescan sends: skipped and counted, the one before it is the newest.
  SquishMessage huge = Numbered(7);
  // With its \r this text is kMaxRescanText + 1 bytes long.
  huge.text = std::string(kMaxRescanText, 'y') + "\r";
  writer.Add(huge);
  BaseRead tail = Decode(writer, {1, 0});
  ASSERT_EQ(tail.messages.size(), 1u);
  EXPECT_EQ(tail.messages[0].text.substr(0, 3), "xxx");
  EXPECT_EQ(tail.skippedLong, 1u);
}

TEST(SquishBaseTest, LongBasesReadAcrossIndexChunks) {
  SquishWriter writer;
  for (int n = 0; n < 300; ++n) writer.Add(Numbered(n));
  // These counts lie around 128 and just past 256, where a chunked read could lose or repeat a
  // record at a seam; 400 asks for more than there are and gets all 300.
  for (std::uint32_t wanted : {1u, 127u, 128u, 129u, 257u, 300u, 400u}) {
    SCOPED_TRACE(wanted);
    BaseRead read = Decode(writer, {wanted, 0});
    ASSERT_EQ(read.messages.size(), std::min(wanted, 300u));
    // Numbering starts at 0, so for 129 wanted the first is "Subject 171" (300 - 129) and the last
    // "Subject 299".
    for (size_t i = 0; i < read.messages.size(); ++i)
      EXPECT_EQ(read.messages[i].subject,
                "Subject " + std::to_string(300 - read.messages.size() + i));
  }
  // A few messages of a long base cost a few index records, not the whole index.
  EXPECT_LT(Decode(writer, {2, 0}).bytesRead, writer.Index().size());
}

TEST(SquishBaseTest, DeletionsReusedFramesAndSkippedFrames) {
  SquishWriter writer;
  for (int n = 1; n <= 6; ++n) writer.Add(Numbered(n));
  // Delete takes an index position, and later records move down: the second call at 1 therefore
  // hits "Subject 3". After the reuse below, positions 0 to 4 stand for subjects 1, 4, 5, 6 and 7.
  writer.Delete(1);  // "Subject 2": its frame is free, the index has a blank end
  writer.Delete(1);  // "Subject 3"
  SquishMessage shorter = Numbered(7);
  writer.AddReusingFree(shorter);  // lands in a freed frame, before later ones in the file
  // Ensures that file order and index order really differ here; otherwise the expected order would
  // not prove that the index decides it.
  ASSERT_LT(writer.FrameOffset(4), writer.FrameOffset(3));
  writer.SetFrameType(0, 3);   // "Subject 1" is being updated
  writer.ClearIndexOffset(2);  // "Subject 5" is being written
  BaseRead read = Decode(writer, {10, 0});
  ASSERT_EQ(read.status, BaseStatus::Ok) << read.detail;
  EXPECT_EQ(Subjects(read), (std::vector<std::string>{"Subject 4", "Subject 6", "Subject 7"}));
  // The index is longer than the header's count: blank records beyond it are never read.
  EXPECT_GT(writer.Index().size(), 5u * kSquishIndexRecordSize);
  EXPECT_EQ(Subjects(Decode(writer, {2, 0})), (std::vector<std::string>{"Subject 6", "Subject 7"}));
}

TEST(SquishBaseTest, DaysByArrivalDateElseWrittenDate) {
  SquishWriter writer;
  for (int day = 1; day <= 5; ++day) writer.Add(Numbered(day, day));
  SquishMessage written = Numbered(6, 1);
  // With both arrival words zero the written date must step in; judged by arrival, this message
  // would fall before any limit.
  written.arrivedDate = 0;
  written.arrivedTime = 0;
  written.writtenDate = test::DosDateWord(2026, 1, 6);
  writer.Add(written);
  // LocalTime counts months from 0, DosDateWord from 1: both mean January here.
  LocalTime now{2026, 0, 6, 13, 0, 0};
  std::uint32_t since = DosStampDaysBefore(now, 2);  // 4 Jan, 13:00
  // "Subject 4" arrived on 4 January at noon, an hour before the limit, so it stays out.
  EXPECT_EQ(Subjects(Decode(writer, {100, since})),
            (std::vector<std::string>{"Subject 5", "Subject 6"}));
  // Both limits apply together: two messages are recent enough, and the count keeps the newer.
  EXPECT_EQ(Subjects(Decode(writer, {1, since})), (std::vector<std::string>{"Subject 6"}));
  EXPECT_EQ(DosStampDaysBefore(LocalTime{2026, 2, 1, 0, 0, 0}, 1),
            DosStamp(LocalTime{2026, 1, 28, 0, 0, 0}));
  // Going back 100000 days would end long before 1980, where DOS dates begin, so the result stops
  // at that first day.
  EXPECT_EQ(DosStampDaysBefore(LocalTime{2026, 0, 1, 0, 0, 0}, 100000),
            DosStamp(LocalTime{1980, 0, 1, 0, 0, 0}));
}

TEST(SquishBaseTest, DateTexts) {
  struct Case {
    const char* text;
    LocalTime time;
  } cases[] = {
      {"01 Jan 26  12:00:00", {2026, 0, 1, 12, 0, 0}},
      {"24 Dec 99  23:59:58", {1999, 11, 24, 23, 59, 58}},
      {"Mon  5 Feb 26 10:30", {2026, 1, 5, 10, 30, 0}},
  };
  // Covers two-digit years on both sides of 2000, and the form with a weekday and no seconds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DosStampOfDateText(c.text), DosStamp(c.time));
  }
  // Text that cannot be read as a date and time gives 0, even when only the time is absent.
  for (const char* bad : {"", "xx", "32 Jan 26  12:00:00", "01 Foo 26  12:00:00", "01 Jan 26"})
    EXPECT_EQ(DosStampOfDateText(bad), 0u) << bad;
}

TEST(SquishBaseTest, FilesFoundInEitherCaseAndLeftUnchanged) {
  test::TempDir dir;
  SquishWriter writer;
  for (int n = 1; n <= 3; ++n) writer.Add(Numbered(n));
  writer.WriteFiles(dir.File("upper"), true);
  // Here the stem is in upper case too, while the read below asks for "whole".
  test::WriteFile(dir.File("WHOLE.SQD"), writer.Data());
  test::WriteFile(dir.File("WHOLE.SQI"), writer.Index());
  for (const char* stem : {"upper", "whole"}) {
    SCOPED_TRACE(stem);
    BaseRead read = ReadSquishBase(dir.File(stem), {2, 0}, 0);
    ASSERT_EQ(read.status, BaseStatus::Ok) << read.detail;
    EXPECT_EQ(Subjects(read), (std::vector<std::string>{"Subject 2", "Subject 3"}));
  }
  EXPECT_EQ(test::ReadFile(dir.File("upper.SQD")), writer.Data());
  EXPECT_EQ(test::ReadFile(dir.File("upper.SQI")), writer.Index());
  EXPECT_EQ(ReadSquishBase(dir.File("none"), {2, 0}, 0).status, BaseStatus::Missing);
  ASSERT_TRUE(test::MakeFifo(dir.File("fifo.sqd")));
  // Opening a FIFO to read can block until a writer comes, so the guard must stand before the
  // call; the result is Unreadable, since the name does exist.
  test::HangGuard guard(10);
  EXPECT_EQ(ReadSquishBase(dir.File("fifo"), {2, 0}, 0).status, BaseStatus::Unreadable);
}

TEST(SquishBaseTest, WaitsForTheWritersLockThenGivesUp) {
  test::TempDir dir;
  SquishWriter writer;
  writer.Add(Numbered(1));
  writer.WriteFiles(dir.File("base"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // A process never conflicts with its own fcntl locks, so another process has to hold this one.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(dir.File("base.sqd").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock covers just the first byte, as l_start is zero from the initializer.
    lock.l_len = 1;
    char c = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    // Keeps the child alive, because its lock would vanish when it exits.
    pause();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried for the lock, so the read below cannot run ahead of it; 'n'
  // would mean the lock was refused.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  BaseRead locked = ReadSquishBase(dir.File("base"), {5, 0}, 300);
  kill(child, SIGKILL);
  // Once the child is reaped its lock is gone, which the second read relies on.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(locked.status, BaseStatus::Locked);
  EXPECT_TRUE(locked.messages.empty());
  EXPECT_EQ(ReadSquishBase(dir.File("base"), {5, 0}, 300).messages.size(), 1u);
}

TEST(SquishBaseTest, TruncatedAndGarbledBasesEndTheReadCleanly) {
  SquishWriter writer;
  for (int n = 1; n <= 4; ++n) writer.Add(Numbered(n));
  const std::string data = writer.Data();
  const std::string index = writer.Index();
  // A data file short by even one byte must not read as Ok, wherever the cut falls.
  for (size_t cut = 0; cut < data.size(); ++cut) {
    BaseRead read = DecodeSquishBase(MemorySource(std::string_view(data).substr(0, cut)),
                                     MemorySource(index), {10, 0});
    EXPECT_NE(read.status, BaseStatus::Ok) << cut;
  }
  // A short index is no error: each whole record still yields its message, and a partial one at
  // the end is ignored.
  for (size_t cut = 0; cut <= index.size(); ++cut) {
    BaseRead read = DecodeSquishBase(MemorySource(data),
                                     MemorySource(std::string_view(index).substr(0, cut)), {10, 0});
    EXPECT_EQ(read.status, BaseStatus::Ok);
    EXPECT_EQ(read.messages.size(), cut / kSquishIndexRecordSize);
  }
  // FrameOffset(3) is the newest of four frames. Offsets 15 and 23 hit the top byte of
  // little-endian lengths, so 0x7f makes them huge yet still positive.
  struct Damage {
    const char* what;
    size_t offset;
    char byte;
  } damages[] = {
      {"header length", 0, 1},
      {"frame id", writer.FrameOffset(3), 0},
      {"frame length", writer.FrameOffset(3) + 15, '\x7f'},
      {"control length", writer.FrameOffset(3) + 23, '\x7f'},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bad = data;
    bad[d.offset] = d.byte;
    BaseRead read = DecodeSquishBase(MemorySource(bad), MemorySource(index), {10, 0});
    EXPECT_EQ(read.status, BaseStatus::Garbled);
    // The three sound frames before the damaged one yield nothing either.
    EXPECT_TRUE(read.messages.empty());
  }
  std::string badIndex = index;
  // Byte 2 weighs 65536, so 0x7f there puts the offset above eight million.
  badIndex[2] = '\x7f';  // the first record's frame offset far past the end
  EXPECT_EQ(DecodeSquishBase(MemorySource(data), MemorySource(badIndex), {10, 0}).status,
            BaseStatus::Garbled);
  // Random damage never crashes, hangs or yields more messages than the index counts.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string d = data, i = index;
    for (int k = 0; k < 4; ++k) {
      d[random() % d.size()] = static_cast<char>(random());
      i[random() % i.size()] = static_cast<char>(random());
    }
    // Status is left unchecked, since a changed byte within a text can leave the base valid.
    EXPECT_LE(DecodeSquishBase(MemorySource(d), MemorySource(i), {10, 0}).messages.size(), 4u);
  }
}

TEST(MsgAreaTest, NewestByNumberAndRecentByDate) {
  test::TempDir dir;
  // The subject repeats the file name, so Subjects shows which files were picked.
  auto put = [&](const char* name, const char* date, const std::string& text) {
    test::TestMsg msg;
    msg.fromName = "Bob";
    msg.subject = name;
    msg.dateTime = date;
    msg.text = text;
    test::WriteFile(dir.File(name), test::EncodeMsg(msg));
  };
  put("9.msg", "09 Jan 26  10:00:00", "AREA:FOO\r\x01MSGID: 1 9\rNine\r");
  put("10.MSG", "02 Jan 26  10:00:00", "Ten\r");
  put("2.msg", "10 Jan 26  10:00:00", "Two\r");
  put("note.msg", "10 Jan 26  10:00:00", "not numbered\r");
  // Numbers decide, not dates or the text of names: 9 and 10 are the newest, though 2.msg has the
  // latest date. The file note.msg has no number and is passed over.
  BaseRead read = ReadMsgArea(dir.path(), {2, 0});
  ASSERT_EQ(read.status, BaseStatus::Ok);
  ASSERT_EQ(read.messages.size(), 2u);
  // The leading AREA line is removed, while the MSGID line stays in the text.
  EXPECT_EQ(read.messages[0].text, "\x01MSGID: 1 9\rNine\r");
  EXPECT_EQ(read.messages[1].text, "Ten\r");
  EXPECT_EQ(read.messages[0].fromName, "Bob");
  // Three days back is 7 January, noon, which leaves out 10.MSG of 2 January.
  std::uint32_t since = DosStampDaysBefore(LocalTime{2026, 0, 10, 12, 0, 0}, 3);
  EXPECT_EQ(Subjects(ReadMsgArea(dir.path(), {10, since})),
            (std::vector<std::string>{"2.msg", "9.msg"}));
  EXPECT_EQ(ReadMsgArea(dir.File("none"), {10, 0}).status, BaseStatus::Missing);

  // With a run's cache the folder is listed once: a file that came later is not seen, and
  // the dates read by the first visit are not read again.
  BaseReadCache cache;
  std::vector<std::string> seen;
  auto collect = [&seen](BaseMessage&& m) {
    seen.push_back(m.subject);
    return true;
  };
  VisitMsgArea(dir.path(), {10, since}, &cache, collect);
  put("11.msg", "10 Jan 26  11:00:00", "Eleven\r");
  seen.clear();
  VisitMsgArea(dir.path(), {10, since}, &cache, collect);
  EXPECT_EQ(seen, (std::vector<std::string>{"2.msg", "9.msg"}));
  // Without the cache the folder is listed afresh, so 11.msg now appears.
  EXPECT_EQ(Subjects(ReadMsgArea(dir.path(), {10, since})),
            (std::vector<std::string>{"2.msg", "9.msg", "11.msg"}));
}

}  // namespace
}  // namespace tolm
