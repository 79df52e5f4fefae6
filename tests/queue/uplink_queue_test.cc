// The uplink queue: area masks and area-list files, the uplink search, and the queue file.
#include "queue/uplink_queue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using Captured = test::CapturedStream;

// These tests drive the queue from the mask check up to the file on disk, with a temporary
// directory, captured output streams and a fixed clock. MatchAreaMask and AreaFileHasTag decide
// whether an uplink admits a tag, and FindUplink applies them along the uplink list. AddQueueEntry
// and CloseRequest change the entries and set QueueChanged; ReadQueue leaves it clear, and
// WriteQueue touches the file only when it is set. A test that expects a rewrite must therefore
// change the queue first or set the flag itself.
class QueueTest : public testing::Test {
 protected:
  // Members are initialized in the order of their declaration, not of this list: log_ needs both
  // streams, and ctx_ needs the database, log, clock and state, so ctx_ must stay declared behind
  // them.
  QueueTest() : log_(out_.file(), err_.file()), ctx_{db_, log_, clock_, state_} {}

  std::string Out() { return out_.Text(); }
  std::string Err() { return err_.Text(); }

  // GoogleTest builds a new fixture for each test, so directory, captured text and queue start
  // empty in all of them.
  TempDir dir_;
  Captured out_;
  Captured err_;
  AreaDatabase db_;
  Log log_;
  // Months count from 0, so this is 5 January 1995, the 05-Jan-95@14:03:07 of newly added entries.
  FixedClock clock_{LocalTime{1995, 0, 5, 14, 3, 7}};
  RunState state_;
  RunContext ctx_;
  UplinkQueue queue_;
};

// Point 0 is the node itself. A node and its point are different requesters to the queue, which
// the duplicate and limit tests rely on.
NetAddress Addr(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point = 0) {
  return NetAddress{zone, net, node, point};
}

// A plain mask is a prefix compared without regard to case; the empty one admits any tag here. A
// star stands for everything only when it is the whole mask: *X admits *XY, which begins with
// those two characters, but not AXY. COMP.OS. refuses COMP.OS because the tag ends before the mask
// does.
TEST_F(QueueTest, PrefixMasks) {
  struct Case {
    const char* mask;
    const char* tag;
    bool admits;
  } cases[] = {
      {"*", "ANY.TAG", true},        {"*", "", true},
      {"COMP.", "COMP.LANG.C", true}, {"COMP.", "comp.os", true},
      {"COMP.", "COMPUTER", false},   {"comp.", "COMP.OS", true},
      {"", "WHATEVER", true},         {"COMP.OS.", "COMP.OS", false},
      {"*X", "*XY", true},            {"*X", "AXY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " / " + c.tag);
    EXPECT_EQ(MatchAreaMask(ctx_, queue_, c.mask, c.tag), c.admits);
  }
  // Prefix masks leave no trace in the output, in contrast to list files, which report hits and
  // failed opens.
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Err(), "");
}

// The first character of the mask says where a line holds its tag: the first word for !, the
// second for #. With % it is the third word, unless that begins with an equals sign, in which case
// it is the first.
TEST_F(QueueTest, AreaListFileForms) {
  std::string bang = dir_.File("bang.lst");
  std::string hash = dir_.File("hash.lst");
  std::string pct = dir_.File("pct.lst");
  // Comment and empty lines give no tag, and the carriage return must not stick to a word. The
  // last line yields /msg/path in this form, while its second word counts only with #.
  WriteFile(bang, "; comment FOO.COMMENT\n\nFOO.BAR rest of line\r\n/msg/path HASH.TAG\n");
  WriteFile(hash, "/msg/path HASH.TAG\n;/x COMMENTED\n");
  // FOO has a third word beginning with an equals sign and is itself the tag; the next line gives
  // BAR and not FOO2; LONE has no third word and gives nothing.
  WriteFile(pct, "FOO x =text\nFOO2 x BAR\nLONE\n");
  // List tags must match as a whole, though in either case: FOO.BA and FOO.BAR.X both miss
  // FOO.BAR, where a prefix mask would have admitted the longer one.
  struct Case {
    std::string mask;
    const char* tag;
    bool admits;
  } cases[] = {
      {"!" + bang, "foo.bar", true},   {"!" + bang, "FOO.BA", false},
      {"!" + bang, "FOO.BAR.X", false}, {"!" + bang, "/msg/path", true},
      {"!" + bang, "HASH.TAG", false},  {"!" + bang, "FOO.COMMENT", false},
      {"#" + hash, "hash.tag", true},   {"#" + hash, "/msg/path", false},
      {"#" + hash, "COMMENTED", false}, {"%" + pct, "FOO", true},
      {"%" + pct, "x", false},          {"%" + pct, "BAR", true},
      {"%" + pct, "FOO2", false},       {"%" + pct, "LONE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask + " / " + c.tag);
    EXPECT_EQ(MatchAreaMask(ctx_, queue_, c.mask, c.tag), c.admits);
  }
}

TEST_F(QueueTest, AreaListGarbageIsReadWithoutHarm) {
  using namespace std::string_literals;
  std::string list = dir_.File("garbage.lst");
  // Longer than a 16-bit length can count (65535). The word must be compared to its end, so one
  // more X no longer matches, and the text behind it must not turn into a tag.
  const std::string longTag(70000, 'L');
  // The s suffix makes these std::string literals that keep their zero bytes; as plain C strings
  // the text would end inside its first line. Zero bytes inside a word are left out in reading, so
  // NUL\0SPLIT is found as NULSPLIT and not as NUL.
  WriteFile(list,
            "\xff\xfe\x00\x01\n"  // trailing control bytes are trimmed away
            "\xff\xfeX\n"
            "NUL\0SPLIT second\n"
            "\"unterminated quote\n"s +
                longTag + " after\n" + "TRUNCATED.LAST"s);
  struct Case {
    std::string tag;
    bool admits;
  } cases[] = {
      {"NULSPLIT", true}, {"NUL", false},         {"unterminated quote", true},
      {longTag, true},    {longTag + "X", false}, {"TRUNCATED.LAST", true},
      {"\xff\xfe", true}, {"\xff\xfeX", true},    {"after", false},
  };
  for (const Case& c : cases) {
    // The label is cut to 40 characters, or a failure would print all 70000.
    SCOPED_TRACE(c.tag.substr(0, 40));
    EXPECT_EQ(AreaFileHasTag(ctx_, queue_, c.tag, '!', list), c.admits);
  }
}

// The list is consulted anew on each call: two rounds give two hit lines and two failed opens. The
// miss on OTHER prints nothing.
TEST_F(QueueTest, ListFileLinesRepeatOnEveryConsultation) {
  std::string list = dir_.File("up.lst");
  std::string missing = dir_.File("missing.lst");
  WriteFile(list, "FOO.BAR\n");
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(AreaFileHasTag(ctx_, queue_, "Foo.Bar", '!', list));
    EXPECT_FALSE(AreaFileHasTag(ctx_, queue_, "OTHER", '!', list));
    EXPECT_FALSE(AreaFileHasTag(ctx_, queue_, "FOO.BAR", '!', missing));
  }
  EXPECT_EQ(Out(), "fail open " + missing + "\nfail open " + missing + "\n");
  // The message quotes the tag as it was asked, Foo.Bar, and not as the file spells it.
  EXPECT_EQ(Err(), " * Uplink of Foo.Bar found in " + list + "\n * Uplink of Foo.Bar found in " +
                       list + "\n");
}

// A list that cannot be opened admits nothing and the search goes on behind it. For foo.bar the
// second uplink is taken before the star is reached; OTHER.TAG is in no list and falls through to
// the star.
TEST_F(QueueTest, FindUplinkTakesFirstAdmittingUplinkInOrder) {
  std::string list = dir_.File("first.lst");
  std::string missing = dir_.File("gone.lst");
  WriteFile(list, "FOO.BAR first uplink\n");
  db_.uplinks.push_back(UplinkEntry{"!" + missing, Addr(2, 50, 7)});
  db_.uplinks.push_back(UplinkEntry{"!" + list, Addr(2, 50, 8)});
  db_.uplinks.push_back(UplinkEntry{"*", Addr(2, 50, 9)});

  const UplinkEntry* found = FindUplink(ctx_, queue_, "foo.bar");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->address, Addr(2, 50, 8));
  EXPECT_EQ(Err(), " * Uplink of foo.bar found in " + list + "\n");

  found = FindUplink(ctx_, queue_, "OTHER.TAG");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->address, Addr(2, 50, 9));
  // One line per search, because both searches try the missing list first.
  EXPECT_EQ(Out(), "fail open " + missing + "\nfail open " + missing + "\n");

  // With the star gone nothing admits OTHER.TAG, and the search answers with a null pointer that
  // callers have to check.
  db_.uplinks.pop_back();
  EXPECT_EQ(FindUplink(ctx_, queue_, "OTHER.TAG"), nullptr);
}

// Month 11 is December, the year is cut to two digits, so 2000 becomes 00, and single digits get a
// leading zero.
TEST_F(QueueTest, QueueDateText) {
  EXPECT_EQ(QueueDateText(LocalTime{1995, 0, 5, 14, 3, 7}), "05-Jan-95@14:03:07");
  EXPECT_EQ(QueueDateText(LocalTime{2026, 11, 22, 3, 0, 59}), "22-Dec-26@03:00:59");
  EXPECT_EQ(QueueDateText(LocalTime{2000, 5, 30, 23, 59, 0}), "30-Jun-00@23:59:00");
}

// Requester and tag make the duplicate, the tag in either case; the uplink plays no part, so
// asking 2:50/98 for foo is refused while FOO waits at 2:50/99. A point, another node or a longer
// tag makes a request of its own.
TEST_F(QueueTest, AddQueueEntryRefusesSameTagAndRequester) {
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 99), "FOO"));
  EXPECT_TRUE(queue_.QueueChanged);
  EXPECT_FALSE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 98), "foo"));
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10, 1), Addr(2, 50, 99), "FOO"));
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 11), Addr(2, 50, 99), "FOO"));
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 99), "FOO.BAR"));
  ASSERT_EQ(queue_.entries.size(), 4u);
  EXPECT_EQ(queue_.entries[0].date, "05-Jan-95@14:03:07");
  EXPECT_EQ(queue_.entries[0].uplink, Addr(2, 50, 99));

  CloseRequest(queue_, queue_.entries[0]);
  // A done entry still blocks the same request. It stays in the list and is left out only when the
  // queue is written.
  EXPECT_FALSE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 99), "Foo"));
  EXPECT_EQ(queue_.entries.size(), 4u);
}

TEST_F(QueueTest, QueueLimitCountsTheOpenEntriesOfOneRequester) {
  db_.settings.QueueLimit = 2;
  const NetAddress node = Addr(2, 50, 10);
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, node, Addr(2, 50, 99), "A"));
  // One open entry of two allowed; the limit counts as reached once the count equals it, and the
  // next request is then refused.
  EXPECT_FALSE(QueueLimitReached(ctx_, queue_, node));
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, node, Addr(2, 50, 99), "B"));
  EXPECT_TRUE(QueueLimitReached(ctx_, queue_, node));
  EXPECT_FALSE(AddQueueEntry(ctx_, queue_, node, Addr(2, 50, 99), "C"));
  // Its point and other nodes have limits of their own.
  EXPECT_FALSE(QueueLimitReached(ctx_, queue_, Addr(2, 50, 10, 1)));
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 11), Addr(2, 50, 99), "C"));
  // An answered request frees its place, also for entries appended directly.
  CloseRequest(queue_, queue_.entries[0]);
  // Only B is still open for the node, and the direct append of D brings it back to two. The count
  // is thus taken from the entries themselves.
  EXPECT_FALSE(QueueLimitReached(ctx_, queue_, node));
  queue_.entries.push_back(QueueEntry{node, Addr(2, 50, 99), "D", "05-Jan-95@14:03:07"});
  EXPECT_TRUE(QueueLimitReached(ctx_, queue_, node));
  db_.settings.QueueLimit = 0;  // queues nothing
  EXPECT_FALSE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 12), Addr(2, 50, 99), "E"));
  // A, B and D of the first node and C of the other. The refused requests have added nothing.
  EXPECT_EQ(queue_.entries.size(), 4u);
}

// A queue line consists of words split at blanks, so a tag with a blank, a quote or a control
// character would not come back as it was written.
TEST_F(QueueTest, AddQueueEntryRefusesUnfitTags) {
  // The length is given for the tag with the zero byte, since built from the bare literal it would
  // be just A.
  const std::string tags[] = {"",        "A B",        "A\tB",  "A\"B",     std::string("A\0B", 3),
                              "A\x01",   "A\x1f",      "A\x7f", "\"QUOTED\"", " LEAD",
                              std::string(64, 'X')};
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    EXPECT_FALSE(QueueableTag(tag));
    EXPECT_FALSE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 99), tag));
  }
  // A refusal must leave no half-made entry and no set flag, which would cause a rewrite for
  // nothing.
  EXPECT_TRUE(queue_.entries.empty());
  EXPECT_FALSE(queue_.QueueChanged);
  EXPECT_TRUE(QueueableTag("COMP.LANG.C++"));
  // 63 characters is the longest tag accepted; the list above holds one of 64.
  EXPECT_TRUE(QueueableTag(std::string(63, 'X')));
  EXPECT_FALSE(QueueableTag("\x80\xff"));  // printable ASCII only
}

// What is queued is asked of an uplink and may be created, named in "rescan.cmd" and in other
// robots' mail: nothing a command shell, a command processor or a file system reads specially.
TEST(TagRulesTest, ShellCharactersAreNeitherQueuedNorAskedNorCreated) {
  // In this table the rules narrow from left to right. The 64-character tag is shell safe but too
  // long to queue, and a leading plus, minus or hash can be queued but not requested. A hash at
  // the end of a tag does no harm, as the second row shows.
  struct Case {
    std::string tag;
    bool shellSafe, queueable, requestable;
  } cases[] = {
      {"COMP.LANG.C++", true, true, true},
      {"A/B-C_D.E:F!G@H=J,N^O#", true, true, true},
      {std::string(63, 'L'), true, true, true},
      {std::string(64, 'L'), true, false, false},
      {"+PLUS", true, true, false},
      {"-MINUS", true, true, false},
      {"#HASH", true, true, false},
      {"X;touch${IFS}PWNED;#", false, false, false},
      {"%PASSIVE", false, false, false},
      {"&AMP", false, false, false},
      {"\xc4REA", false, false, false},
      {"A\x7f", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(ShellSafeTag(c.tag), c.shellSafe);
    EXPECT_EQ(QueueableTag(c.tag), c.queueable);
    EXPECT_EQ(RequestableTag(c.tag), c.requestable);
  }
  // The character stands in the middle of the tag, so the refusal comes from the character itself
  // and not from a rule about the first one.
  for (char c : std::string(";$`|&<>()'\"\\*?%[]{}~")) {
    const std::string tag = std::string("NEW.A") + c + "B";
    SCOPED_TRACE(tag);
    // WellFormedTag is the looser check and accepts these characters. The quote is excepted, so
    // this line asserts nothing about it.
    EXPECT_TRUE(WellFormedTag(tag) || c == '"');
    EXPECT_FALSE(ShellSafeTag(tag));
    EXPECT_FALSE(QueueableTag(tag));
    EXPECT_FALSE(RequestableTag(tag));
  }
}

TEST_F(QueueTest, RoundTripKeepsOrderAndAppendsNewEntries) {
  std::string path = dir_.File("tolm.que");
  WriteFile(path,
            "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n"
            "2:50/11.1 1:1/1.0 Comp.Os 28-Feb-95@23:59:59\n");
  // Reading fills the entries but leaves QueueChanged clear, which is what keeps an unneeded
  // rewrite away.
  ReadQueue(path, queue_, ctx_);
  ASSERT_EQ(queue_.entries.size(), 2u);
  EXPECT_EQ(queue_.entries[1].requester, Addr(2, 50, 11, 1));
  EXPECT_EQ(queue_.entries[1].uplink, Addr(1, 1, 1));
  EXPECT_EQ(queue_.entries[1].tag, "Comp.Os");
  EXPECT_EQ(queue_.entries[1].date, "28-Feb-95@23:59:59");
  EXPECT_FALSE(queue_.QueueChanged);

  // Entries read from the file take part in the duplicate check, again whatever their uplink.
  EXPECT_FALSE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 1), "foo.bar"));
  // The negative zone must survive writing and reading, as the second queue below confirms.
  EXPECT_TRUE(AddQueueEntry(ctx_, queue_, Addr(-2, 50, 12), Addr(2, 50, 99), "NEW.ONE"));
  EXPECT_TRUE(WriteQueue(path, queue_, ctx_));
  // Old entries keep their order, spelling and dates; the new one follows them with the date of
  // the fixed clock.
  EXPECT_EQ(ReadFile(path),
            "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n"
            "2:50/11.1 1:1/1.0 Comp.Os 28-Feb-95@23:59:59\n"
            "-2:50/12.0 2:50/99.0 NEW.ONE 05-Jan-95@14:03:07\n");
  // The new text goes through a file with this suffix, which must be gone after a successful
  // write.
  EXPECT_FALSE(platform::PathExists(path + ".tmp"));

  UplinkQueue again;
  ReadQueue(path, again, ctx_);
  ASSERT_EQ(again.entries.size(), 3u);
  EXPECT_EQ(again.entries[2].requester, Addr(-2, 50, 12));
}

TEST_F(QueueTest, UnchangedQueueLeavesFileUntouched) {
  std::string path = dir_.File("tolm.que");
  // A rewrite would alter this text: addresses without a point, extra words and lines that give no
  // entry would be normalized or lost. It can stay byte for byte the same only if WriteQueue
  // leaves the file alone.
  const std::string odd =
      "2:50/10 2:50/99 FOO.BAR 01-Feb-95@01:02:03 extra words\r\n"
      "\n   \t\n"
      "short line\n"
      "2:50/10.0 2:50/99.0 \"A B\" date\n"
      "no newline at the end";
  WriteFile(path, odd);
  ReadQueue(path, queue_, ctx_);
  // Shows that the first line was really read, so the file is not left alone merely because the
  // queue is empty.
  EXPECT_TRUE(FindOpenRequest(queue_, "foo.bar") != nullptr);
  // Having nothing to write counts as success.
  EXPECT_TRUE(WriteQueue(path, queue_, ctx_));
  EXPECT_EQ(ReadFile(path), odd);
  EXPECT_FALSE(platform::PathExists(path + ".tmp"));
}

// Done entries are left out of the file. When none remains the file stays, with no content, and is
// not removed.
TEST_F(QueueTest, ClosingTheLastEntryLeavesAnEmptyFile) {
  std::string path = dir_.File("tolm.que");
  WriteFile(path, "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n");
  ReadQueue(path, queue_, ctx_);
  QueueEntry* open = FindOpenRequest(queue_, "FOO.BAR");
  ASSERT_NE(open, nullptr);
  CloseRequest(queue_, *open);
  EXPECT_TRUE(queue_.QueueChanged);
  EXPECT_TRUE(WriteQueue(path, queue_, ctx_));
  EXPECT_TRUE(platform::PathExists(path));
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(QueueTest, BadLinesAreSkippedAndNamed) {
  std::string path = dir_.File("tolm.que");
  using namespace std::string_literals;
  WriteFile(path,
            "\n"
            "2:50/10.0 2:50/99.0 GOOD.ONE 01-Feb-95@01:02:03\n"
            "only three words\n"
            "\x01\x02\x03\n"
            "2:50/10.0 2:50/99.0 BAD\x7f 01-Feb-95@01:02:03\n"
            "2:50/1\0 2:50/99.0 NUL\0TAG da\0te\n"
            "\xff\xfe garbage \"unterminated\n"
            "2:50/10.0 2:50/99.0 CUT"s);
  ReadQueue(path, queue_, ctx_);
  ASSERT_EQ(queue_.entries.size(), 2u);
  EXPECT_EQ(queue_.entries[0].tag, "GOOD.ONE");
  EXPECT_EQ(queue_.entries[1].tag, "NULTAG");
  EXPECT_EQ(queue_.entries[1].date, "date");
  const std::string p = path;
  EXPECT_EQ(Err(), " * Queue line 3 of " + p + " skipped (fewer than four words)\n" +
                       " * Queue line 5 of " + p + " skipped (unfit tag)\n" +
                       " * Queue line 7 of " + p + " skipped (fewer than four words)\n" +
                       " * Queue line 8 of " + p + " skipped (fewer than four words)\n");
  // Skipping does not mark the queue as changed, so the odd lines remain in the file until
  // something else causes a rewrite.
  EXPECT_FALSE(queue_.QueueChanged);
}

// A queue written by hand or by an older run may hold tags that must never be asked of an
// uplink again (queue ageing moves entries to other uplinks): they are not read.
TEST_F(QueueTest, QueuedTagsThatCouldBeMisreadAreSkipped) {
  std::string path = dir_.File("tolm.que");
  // The tags sit on both sides of the length limit, 64 and 63 characters, with one between them
  // that fails for its characters.
  WriteFile(path, "2:50/10.0 2:50/99.0 " + std::string(64, 'L') + " 01-Feb-95@01:02:03\n" +
                      "2:50/10.0 2:50/99.0 X;touch${IFS}PWNED;# 01-Feb-95@01:02:03\n" +
                      "2:50/10.0 2:50/99.0 " + std::string(63, 'L') + " 01-Feb-95@01:02:03\n");
  ReadQueue(path, queue_, ctx_);
  ASSERT_EQ(queue_.entries.size(), 1u);
  EXPECT_EQ(queue_.entries[0].tag, std::string(63, 'L'));
  EXPECT_EQ(Err(), " * Queue line 1 of " + path + " skipped (unfit tag)\n" +
                       " * Queue line 2 of " + path + " skipped (unfit tag)\n");
}

// Whatever date a line holds, the entry is written back as a line that reads again as the
// same entry: bytes of the date that a quoted word may hold but a plain one may not are
// replaced, so that the line keeps its four words and the next run keeps the request.
TEST_F(QueueTest, OddDatesAreWrittenSoThatTheRequestSurvives) {
  std::string path = dir_.File("tolm.que");
  // The quoted date is one word with a blank in it. Written back plainly it would become two, so
  // the blank turns into a question mark. The 8-bit bytes of the other two dates are kept.
  WriteFile(path,
            "2:50/10.0 2:50/99.0 HIGH.BYTES \xff\xfe x\n"
            "2:50/10.0 2:50/99.0 QUOTED \"01 Feb\"\n"
            "2:50/10.0 2:50/99.0 TRAILING 01-Feb-95\xe9\xe9 more\n");
  ReadQueue(path, queue_, ctx_);
  ASSERT_EQ(queue_.entries.size(), 3u);
  EXPECT_EQ(queue_.entries[0].date, "\xff\xfe");  // 8-bit bytes are text, also at the end
  EXPECT_EQ(queue_.entries[1].date, "01?Feb");
  EXPECT_EQ(queue_.entries[2].date, "01-Feb-95\xe9\xe9");
  // Set by hand because reading does not set it, and without it WriteQueue would leave the file as
  // it is and the second read would prove nothing.
  queue_.QueueChanged = true;
  ASSERT_TRUE(WriteQueue(path, queue_, ctx_));
  UplinkQueue again;
  ReadQueue(path, again, ctx_);
  ASSERT_EQ(again.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again.entries[i].date, queue_.entries[i].date);
}

// A missing file is an ordinary empty queue: no message, and an unchanged queue does not create
// the file.
TEST_F(QueueTest, MissingQueueFileGivesEmptyQueue) {
  ReadQueue(dir_.File("tolm.que"), queue_, ctx_);
  EXPECT_TRUE(queue_.entries.empty());
  EXPECT_TRUE(WriteQueue(dir_.File("tolm.que"), queue_, ctx_));
  EXPECT_FALSE(platform::PathExists(dir_.File("tolm.que")));
  EXPECT_EQ(Out() + Err(), "");
}

TEST_F(QueueTest, FailedWriteKeepsOldQueue) {
  std::string path = dir_.File("tolm.que");
  const std::string old = "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n";
  WriteFile(path, old);
  // A directory where the temporary must go makes its creation fail.
  WriteFile(path + ".tmp/blocker", "");
  ReadQueue(path, queue_, ctx_);
  // The addition makes a write necessary; an unchanged queue would report success without trying.
  ASSERT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 11), Addr(2, 50, 99), "NEW"));
  EXPECT_FALSE(WriteQueue(path, queue_, ctx_));
  // Creating the temporary fails before the queue file is touched, so the old requests remain on
  // disk.
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(Err(), "fail(create) " + path + ".tmp\n");
}

TEST_F(QueueTest, RewriteKeepsThePermissionsOfTheOldFile) {
  std::string path = dir_.File("tolm.que");
  WriteFile(path, "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n");
  // Two modes, because a new file gets a single default from the umask, which cannot equal both.
  for (mode_t mode : {mode_t{0600}, mode_t{0664}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    UplinkQueue queue;
    ReadQueue(path, queue, ctx_);
    // Closing the entry is what makes WriteQueue replace the file.
    CloseRequest(queue, queue.entries[0]);
    ASSERT_TRUE(WriteQueue(path, queue, ctx_));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask strips the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// A queue file that is there but could not be read must not be replaced by what this run
// knows, which is only its own additions.
TEST_F(QueueTest, QueueThatCouldNotBeReadIsNeverReplaced) {
  std::string path = dir_.File("tolm.que");
  const std::string old = "2:50/10.0 2:50/99.0 FOO.BAR 01-Feb-95@01:02:03\n";
  // The first case depends on the user running the test; the link loop fails for root as well, so
  // at least one case is run everywhere.
  struct Case {
    const char* what;
    bool needsNonRoot;
  } cases[] = {{"no read permission", true}, {"symbolic link loop", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && geteuid() == 0) continue;  // root reads any file
    // Both names are cleared, since the case before may have left a file or link that would get in
    // the way of the new one.
    platform::RemovePath(path);
    std::string other = dir_.File("other.que");
    platform::RemovePath(other);
    if (c.needsNonRoot) {
      WriteFile(path, old);
      ASSERT_EQ(chmod(path.c_str(), 0), 0);
    } else {
      // The two links point at each other, with targets relative to their directory, so opening
      // either fails although the name exists. That tells this apart from a missing file, which
      // may be created.
      ASSERT_EQ(symlink("other.que", path.c_str()), 0);
      ASSERT_EQ(symlink("tolm.que", other.c_str()), 0);
    }
    UplinkQueue queue;
    ReadQueue(path, queue, ctx_);
    EXPECT_TRUE(queue.entries.empty());
    // Sets QueueChanged, so WriteQueue has something to write and its refusal comes from the
    // failed read.
    ASSERT_TRUE(AddQueueEntry(ctx_, queue, Addr(2, 50, 11), Addr(2, 50, 99), "NEW"));
    EXPECT_FALSE(WriteQueue(path, queue, ctx_));
    if (c.needsNonRoot) {
      // The permission has to come back before the test itself can read the file for the
      // comparison.
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
      EXPECT_EQ(ReadFile(path), old);
    } else {
      char target[64] = {};
      // readlink adds no terminating zero. The zeroed array and the byte held back supply it for
      // the comparison below.
      EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
      EXPECT_STREQ(target, "other.que");
    }
    EXPECT_FALSE(platform::PathExists(path + ".tmp"));
  }
  // The captured text gathers over both cases, and the loop case alone is enough to produce this
  // message.
  EXPECT_NE(Err().find("ERROR: read '" + path + "' "), std::string::npos) << Err();
}

TEST_F(QueueTest, OpenRequestsAreVisitedOnceAndIterationSeesDoneEntries) {
  ASSERT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 10), Addr(2, 50, 99), "FOO"));
  ASSERT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 11), Addr(2, 50, 99), "BAR"));
  ASSERT_TRUE(AddQueueEntry(ctx_, queue_, Addr(2, 50, 12), Addr(2, 50, 98), "foo"));

  std::vector<NetAddress> told;
  // The loop ends only because the found entry is closed: FindOpenRequest starts at the front on
  // each call and would return the same entry again. FOO and foo are both found, BAR is left open.
  while (QueueEntry* open = FindOpenRequest(queue_, "Foo")) {
    told.push_back(open->requester);
    CloseRequest(queue_, *open);
  }
  EXPECT_EQ(told, (std::vector<NetAddress>{Addr(2, 50, 10), Addr(2, 50, 12)}));
  EXPECT_EQ(FindOpenRequest(queue_, "BAR")->requester, Addr(2, 50, 11));

  std::vector<std::string> seen;
  const UplinkQueue& constQueue = queue_;
  // A null pointer asks for the first entry, and after that the entry just seen asks for the next.
  // Done entries are visited too, so callers check the flag themselves.
  for (const QueueEntry* e = NextQueueEntry(constQueue, nullptr); e != nullptr;
       e = NextQueueEntry(constQueue, e)) {
    seen.push_back(e->tag + (e->done ? "+" : "-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"FOO+", "BAR-", "foo+"}));

  // Entries placed into the list directly take part as well.
  queue_.entries.push_back(QueueEntry{Addr(2, 50, 13), Addr(2, 50, 99), "LATE", "d", false});
  EXPECT_EQ(NextQueueEntry(queue_, &queue_.entries[2]), &queue_.entries[3]);
  EXPECT_EQ(NextQueueEntry(queue_, &queue_.entries[3]), nullptr);
  EXPECT_EQ(FindOpenRequest(queue_, "late"), &queue_.entries[3]);
}

// Shows what remains behind the tag as its description. With % the equals sign only marks the form
// and is removed, while # keeps it as text. Repeated tags are all returned, as the two x items
// show, and blanks around the description are cut off.
TEST(AreaListItemsTest, EachFormGivesItsTagAndTheTextBehindIt) {
  TempDir dir;
  const std::string path = dir.File("list");
  WriteFile(path,
            "; comment\n"
            "\n"
            "FOO.BAR  Foo and bar  \n"
            "/msg/x X.Y Text of x\n"
            "A.B x =Described here\n"
            "C.D x E.F after the third\n");
  struct Case {
    char form;
    std::vector<std::pair<std::string, std::string>> items;
  } cases[] = {
      {'!',
       {{"FOO.BAR", "Foo and bar"},
        {"/msg/x", "X.Y Text of x"},
        {"A.B", "x =Described here"},
        {"C.D", "x E.F after the third"}}},
      {'#',
       {{"Foo", "and bar"},
        {"X.Y", "Text of x"},
        {"x", "=Described here"},
        {"x", "E.F after the third"}}},
      {'%',
       {{"and", "bar"}, {"Text", "of x"}, {"A.B", "Described here"}, {"E.F", "after the third"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::vector<AreaListItem> items;
    ASSERT_TRUE(ReadAreaListItems(path, c.form, items));
    std::vector<std::pair<std::string, std::string>> got;
    for (const AreaListItem& item : items) got.emplace_back(item.tag, item.description);
    EXPECT_EQ(got, c.items);
  }
  std::vector<AreaListItem> none;
  // A list that cannot be opened is reported as false, which sets it apart from one without items.
  EXPECT_FALSE(ReadAreaListItems(dir.File("missing"), '!', none));
}

}  // namespace
}  // namespace tolm
