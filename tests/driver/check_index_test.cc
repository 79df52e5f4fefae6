// The second readings of CHECK: which line gave which record, the tosser words a rebuild would
// drop, queue lines, queue dates and their age.
#include "driver/check_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/line_reader.h"
#include "config/main_config.h"
#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::A;

// Works for any index with an AddLine. The line comes without its number, so the index counts for
// itself and has to be given blank and comment lines too, or later numbers would slip.
template <typename Index>
void Feed(Index& index, std::string_view text) {
  ForEachLine(text, [&](std::string& line) { index.AddLine(line); });
}

TEST(MainConfigIndexTest, LinesOfEveryRecordKind) {
  const char text[] =
      "; comment\n"
      "Address 2:50/1\n"
      "Nodes 100 pw\n"      // a Node line, whatever follows the keyword
      "NodeGroups AB\n"     // no node
      "UplinkLog up.log\n"  // no uplink
      "Uplink 2:50/5 *\r\n"
      "\n"
      " EchoArea INDENTED A\n"  // no keyword
      "AutoCreate 2:50/5 A * -$ base CRC\n"
      "ECHOAREA B.ECHO A\n"
      "EchoArea a.echo A\n"
      "EchoArea b.echo A\n";
  MainConfigIndex index;
  Feed(index, text);
  EXPECT_EQ(index.nodeLines, std::vector<int>{3});
  EXPECT_EQ(index.uplinkLines, std::vector<int>{6});
  EXPECT_EQ(index.ruleLines, std::vector<int>{9});
  ASSERT_EQ(index.unknownLines.size(), 1u);
  EXPECT_EQ(index.unknownLines[0].line, 8);
  // The word keeps its leading blank, and that blank is what stops it from matching the keyword.
  EXPECT_EQ(index.unknownLines[0].word, " EchoArea");
  EXPECT_TRUE(index.unknownLines[0].indented);
  ASSERT_EQ(index.areaLines.size(), 3u);
  EXPECT_EQ(index.areaLines[0].tag, "B.ECHO");
  EXPECT_EQ(index.areaLines[0].line, 10);

  // The reader's sorted table, equal tags in file order, gets the lines back.
  AreaDatabase db;
  test::CapturedLog capture;
  ParseMainConfig(text, db, capture.log);
  ASSERT_EQ(db.areaCount(), 3);
  EXPECT_EQ(index.AreaTableLines(db), (std::vector<int>{11, 10, 12}));
  // Index and reader must agree on what makes a record. Each finds one node, one uplink and one
  // rule here, so neither takes NodeGroups or UplinkLog for one.
  EXPECT_EQ(db.nodes.size(), index.nodeLines.size());
  EXPECT_EQ(db.uplinks.size(), index.uplinkLines.size());
  EXPECT_EQ(db.autoCreateRules.size(), index.ruleLines.size());

  // A table that the file no longer matches gets 0 for the areas it cannot place.
  MainConfigIndex shorter;
  Feed(shorter, "EchoArea A.ECHO A\n");
  // A.ECHO finds a.echo in spite of the case; the two b.echo areas have no line left and get 0,
  // which is no line number.
  EXPECT_EQ(shorter.AreaTableLines(db), (std::vector<int>{1, 0, 0}));
}

// The address given to the index is the one that the first short link of an area is completed
// from.
TEST(SquishConfigIndexTest, TagsAndLinksAsTheReaderTakesThem) {
  SquishConfigIndex index(A("2:50/1"));
  Feed(index,
       "; EchoArea COMMENTED p 10\n"
       "BadArea BAD bad\n"
       " EchoArea INDENTED p 10\n"
       "echoarea COMP.OS p -0 -$ 2:50/10 20 .1 3:30/5 6 -x\r\n"
       "EchoArea \"TAG TWO\" p ; 2:50/99 \n"
       "EchoArea;NO.TAG p 30\n");
  // The tosser reads an indented line as any other.
  ASSERT_EQ(index.areaLines.size(), 4u);
  EXPECT_EQ(index.areaLines[0].line, 3);
  EXPECT_EQ(index.areaLines[0].tag, "INDENTED");
  // The semicolon cuts the line right after the keyword. The area is still entered, with an empty
  // tag and without links, so it keeps its place in areaLines.
  EXPECT_EQ(index.areaLines[3].tag, "");
  EXPECT_EQ(index.areaLines[1].line, 4);
  EXPECT_EQ(index.areaLines[1].tag, "COMP.OS");
  EXPECT_TRUE(index.areaLines[1].lostWords.empty());
  EXPECT_EQ(index.areaLines[1].lostRest, "");
  EXPECT_EQ(index.areaLines[2].tag, "TAG TWO");
  std::vector<NetAddress> links;
  for (const SquishConfigIndex::Link& link : index.links) {
    // areaLine is a position in areaLines, not a line number. The first link belongs to INDENTED
    // at 0, the others to COMP.OS at 1; TAG TWO has its only address behind the semicolon and
    // gives none.
    EXPECT_EQ(link.areaLine, links.empty() ? 0u : 1u);
    links.push_back(link.address);
  }
  // Each address completes the next within an area: 20 after 2:50/10 is 2:50/20, .1 then gives
  // 2:50/20.1, and 6 after 3:30/5 is 3:30/6. Options in between do not disturb this.
  EXPECT_EQ(links, (std::vector<NetAddress>{A("2:50/10"), A("2:50/10"), A("2:50/20"),
                                            A("2:50/20.1"), A("3:30/5"), A("3:30/6")}));
}

TEST(SquishConfigIndexTest, WordsTheTosserReadsOtherwiseAndWordsARebuildWouldDrop) {
  struct Case {
    const char* line;
    std::vector<std::string> lost;
    std::vector<std::string> passedOver;  // no link and no option to the tosser
    std::vector<std::string> misread;     // read as a link of another form
    // What stands behind an empty quoted word, since the reading of links ends there: 10 "" 20 -0
    // leaves 20 -0.
    const char* rest;
  } cases[] = {
      {"EchoArea X p -$ 10 -0 \"-p\" 2:50/20.3 .4 /0 # /$m500", {}, {}, {}, ""},
      {"EchoArea X p \"-d x\" 10", {}, {}, {}, ""},        // a leading option keeps its raw text
      {"EchoArea X p 10 \"-d x\"", {"-d x"}, {}, {}, ""},  // a later one is written unquoted
      {"EchoArea X p 10 2:50/20@fidonet foo ;old", {}, {"foo"}, {"2:50/20@fidonet"}, ""},
      {"EchoArea X p 10 ; regional sysops \"\" 20", {}, {}, {}, ""},  // the tosser reads no comment
      {"EchoArea X p 10/ 1:2:3 2/3/4 5..6 . 2:50",
       {},
       {"."},
       {"10/", "1:2:3", "2/3/4", "5..6", "2:50"},
       ""},
      {"EchoArea X p 10 x :5 =300 \\300 @fidonet",
       {},
       {"x", ":5", "=300", "\\300", "@fidonet"},
       {},
       ""},
      {"EchoArea X p 10 \"\" 20 -0", {}, {}, {}, "20 -0"},
      {"EchoArea X p 10 \"\"", {}, {}, {}, ""},  // an empty word at the end drops nothing
      {"EchoArea X p", {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SquishConfigIndex index(A("2:50/1"));
    Feed(index, c.line);
    ASSERT_EQ(index.areaLines.size(), 1u);
    EXPECT_EQ(index.areaLines[0].lostWords, c.lost);
    EXPECT_EQ(index.areaLines[0].passedOver, c.passedOver);
    std::vector<std::string> misread;
    // Only the word as written is compared, not what is paired with it. 2:50 is among the misread
    // although IsAddressWord takes it whole, because TosserAddress makes 50 the node and not the
    // net.
    for (const auto& word : index.areaLines[0].misread) misread.push_back(word.first);
    EXPECT_EQ(misread, c.misread);
    EXPECT_EQ(index.areaLines[0].lostRest, c.rest);
  }
}

// The second argument turns off the exception for leading options. The same quoted word before the
// first link loses nothing in the test above, but here it is lost; -0 needs no quotes and stays.
TEST(SquishConfigIndexTest, RegeneratedLinesKeepNoLeadingOptionQuotes) {
  SquishConfigIndex index(A("2:50/1"), true);
  Feed(index, "EchoArea X p \"-d x\" -0 10");
  ASSERT_EQ(index.areaLines.size(), 1u);
  EXPECT_EQ(index.areaLines[0].lostWords, std::vector<std::string>{"-d x"});
}

// Stricter than TosserAddress, which completes 50/ or reads 10 out of a word with a tail. Here
// each separator needs a number behind it, only the point may lack one in front, and signs, blanks
// and domains are refused.
TEST(IsAddressWordTest, OnlyWordsReadWhole) {
  for (const char* word :
       {"2:50/10.1", "2:50/10", "2:50", "50/10", "50/10.1", "10", "10.1", ".1", "65535"}) {
    EXPECT_TRUE(IsAddressWord(word)) << word;
  }
  for (const char* word : {"", ":", "/", ".", "2:", ":50/1", "50/", "/10", "2:50/", "1.", "a",
                           "2:50/10@fidonet", "1:2:3", "10.1.2", "1-2", "+10", " 10"}) {
    EXPECT_FALSE(IsAddressWord(word)) << word;
  }
}

TEST(QueueIndexTest, EntryLinesAndSkippedLines) {
  QueueIndex index;
  Feed(index,
       "2:50/10.0 2:50/1.0 ECHO 05-Jan-95@14:03:07\n"
       "\n"
       " \t\r\n"
       "2:50/10.0 2:50/1.0 ECHO\n"
       "2:50/10.0 2:50/1.0 \"BAD TAG\" 05-Jan-95@14:03:07\n"
       "2:50/11.0 2:50/1.0 ECHO 05-Jan-95@14:03:07 more\r\n");
  EXPECT_EQ(index.entryLines, (std::vector<int>{1, 6}));
  ASSERT_EQ(index.skipped.size(), 2u);
  EXPECT_EQ(index.skipped[0].line, 4);
  EXPECT_EQ(index.skipped[0].reason, "fewer than four words");
  EXPECT_EQ(index.skipped[1].line, 5);
  // The quotes make BAD TAG one word, so the line has its four words and fails on the blank in the
  // tag instead.
  EXPECT_EQ(index.skipped[1].reason, "unfit tag");
}

// Months run from 0, as in struct tm: At(2025, 2, 1) is the first of March.
LocalTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

TEST(ParseQueueDateTest, FormAndCentury) {
  // The year of this clock sets the century: 25 is read as 2025, while 26 would lie ahead and
  // becomes 1926.
  const LocalTime now = At(2025, 2, 1, 12);
  struct Case {
    const char* text;
    int year;  // 0: not a date
    int month;
    int day;
  } cases[] = {
      {"05-Jan-95@14:03:07", 1995, 0, 5},
      {"05-jan-25@14:03:07", 2025, 0, 5},
      {"31-Dec-24@23:59:59", 2024, 11, 31},
      {"01-Mar-26@00:00:00", 1926, 2, 1},  // two digits name no year after now's
      {"5-Jan-95@4:3:7", 1995, 0, 5},
      {"05-Jan-95", 0, 0, 0},
      {"05-Foo-95@14:03:07", 0, 0, 0},
      {"32-Jan-95@14:03:07", 0, 0, 0},
      {"05-Jan-95@24:00:00", 0, 0, 0},
      {"05-Jan-95@14:03:07x", 0, 0, 0},
      {"05-Jan-1995@14:03:07", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<LocalTime> date = ParseQueueDate(c.text, now);
    if (c.year == 0) {
      EXPECT_FALSE(date);
      // A refused date leaves the optional empty, so the field checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year, c.year);
    EXPECT_EQ(date->month, c.month);
    EXPECT_EQ(date->day, c.day);
  }
  // The table compares only the date, so the time of day is checked here.
  std::optional<LocalTime> exact = ParseQueueDate("05-Jan-95@14:03:07", now);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->hour, 14);
  EXPECT_EQ(exact->minute, 3);
  EXPECT_EQ(exact->second, 7);
}

// The result is the second time less the first, negative when they are given in reverse. With
// months from 0, At(2024, 1, 28) is 28 February, two days before 1 March in a leap year and one
// day in 2023.
TEST(SecondsBetweenTest, CalendarAndTimeOfDay) {
  EXPECT_EQ(SecondsBetween(At(2025, 0, 1), At(2025, 0, 31)), 30LL * 86400);
  EXPECT_EQ(SecondsBetween(At(2025, 0, 1, 12), At(2025, 0, 31, 12, 0, 1)), 30LL * 86400 + 1);
  EXPECT_EQ(SecondsBetween(At(2024, 1, 28), At(2024, 2, 1)), 2LL * 86400);  // leap year
  EXPECT_EQ(SecondsBetween(At(2023, 1, 28), At(2023, 2, 1)), 1LL * 86400);
  EXPECT_EQ(SecondsBetween(At(1999, 11, 31, 23, 59, 59), At(2000, 0, 1)), 1);
  EXPECT_EQ(SecondsBetween(At(2025, 0, 2), At(2025, 0, 1)), -86400);
}

}  // namespace
}  // namespace tolm
