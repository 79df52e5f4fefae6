// The tosser configuration reader: paths, options and active links merged into the areas,
// pass-through areas, the BadArea path, and the warnings about what either file lacks.
#include "config/squish_config.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "support/captured.h"
#include "config/main_config.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::A;
using test::Texts;

// Feeds tosser configuration text, or whole files, to the reader on top of an area database that
// the main configuration has already filled, then compares areas, log text and run state with
// exact expectations. The order matters: the main configuration is parsed first, because the
// tosser's lines are merged into the areas it defined and its links are completed from its
// address. Flags in the run state are set before the tosser text is parsed. The fixture serves the
// tests on text; the tests on files build the same context by hand, since they also need a
// directory or a path.
class SquishConfigTest : public ::testing::Test {
 protected:
  // Reads the main configuration first, as a run does; its console lines are dropped.
  void ReadMain(std::string_view mainConfig) {
    // A log of its own, so that the tests can compare capture.err() as a whole and find only the
    // tosser reader's lines in it.
    test::CapturedLog mainCapture;
    ParseMainConfig(mainConfig, db, mainCapture.log);
  }
  // May be called more than once in a test: the database keeps what an earlier call left, so a
  // second text can show what it replaces and what it leaves alone.
  void Parse(std::string_view text) { ParseSquishConfig(text, ctx); }

  test::CapturedLog capture;
  AreaDatabase db;
  FixedClock clock{LocalTime{}};
  RunState state;
  // Declared last because members are initialised in the order of declaration and this one is
  // built from those above. Tests set flags in state after the fixture exists, and the reader sees
  // them through ctx.
  RunContext ctx{db, capture.log, clock, state};
};

TEST_F(SquishConfigTest, PassThroughAreaWithOptionsAndForeignLinks) {
  ReadMain("Address 2:50/1\nAreaFlags +U\nEchoArea COMP.OS A\n");
  // The -0 does two jobs: it stays in the option text, and together with flag U from the main
  // configuration it sets kPassthru.
  Parse("EchoArea COMP.OS /msg/compos -0 -$ 2:50/10 2:50/11\n");
  const AreaEntry& area = *db.FindArea("COMP.OS");
  EXPECT_EQ(area.squishPath, "/msg/compos");
  EXPECT_EQ(area.squishOptions, "-0 -$");
  EXPECT_EQ(Texts(area.activeLinks), (std::vector<std::string>{"2:50/10.0", "2:50/11.0"}));
  EXPECT_EQ(area.foreignLinkCount, 2);
  // Both links are foreign, and the one read last, 2:50/11, becomes the feed.
  EXPECT_EQ(area.feedAddress, A("2:50/11"));
  EXPECT_EQ(area.state, kInSquish | kPassthru);
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(state.squishConfigRead);
}

TEST_F(SquishConfigTest, OutboundLineTheLastOneReadWithoutItsComment) {
  ReadMain("Address 2:50/1\n");
  Parse("OutboundFoo /no\n");
  EXPECT_EQ(db.squishOutbound, std::nullopt);
  Parse("Outbound /bink/old\noutbound\t/bink/out ; the mailer's\n; Outbound /commented\n");
  EXPECT_EQ(db.squishOutbound, "/bink/out");
  // Words behind the path are the tosser's own; the path is the first word.
  Parse("Outbound obZ 2\n");
  EXPECT_EQ(db.squishOutbound, "obZ");
  Parse("Outbound\t/bink/out\t2 x ; comment\n");
  EXPECT_EQ(db.squishOutbound, "/bink/out");
}

TEST_F(SquishConfigTest, PassThroughNeedsFlagUAndTheExactWord) {
  // AreaFlags applies to the area lines behind it. NO.FLAG stands before it and so lacks flag U,
  // which lets the test show that -0 alone is not enough.
  ReadMain(
      "Address 2:50/1\n"
      "EchoArea NO.FLAG A\n"
      "AreaFlags +U\n"
      "EchoArea NEAR.MISS A\n"
      "EchoArea PLUS A\n"
      "EchoArea LATE A\n");
  // NEAR.MISS and PLUS have the flag but not the word: -0x and +0 both differ from -0 in one
  // character. LATE has both, with the option between two links.
  Parse(
      "EchoArea NO.FLAG p -0\n"
      "EchoArea NEAR.MISS p -0x\n"
      "EchoArea PLUS p +0\n"
      "EchoArea LATE p 10 -0 11\n");
  EXPECT_EQ(db.FindArea("NO.FLAG")->state, kInSquish);
  EXPECT_EQ(db.FindArea("NEAR.MISS")->state, kInSquish);
  EXPECT_EQ(db.FindArea("PLUS")->state, kInSquish);
  // An option word behind the addresses is still an option word.
  const AreaEntry& late = *db.FindArea("LATE");
  EXPECT_EQ(late.state, kInSquish | kPassthru);
  EXPECT_EQ(late.squishOptions, "-0");
  EXPECT_EQ(Texts(late.activeLinks), (std::vector<std::string>{"2:50/10.0", "2:50/11.0"}));
}

// "/0" and "#" make the tosser pass an area on as "-0" does; neither is a link to the net host.
TEST_F(SquishConfigTest, PassThroughByEveryOptionTheTosserTakesForIt) {
  ReadMain("Address 2:50/1\nAreaFlags +U\nEchoArea SLASH A\nEchoArea HASH A\n");
  Parse("EchoArea SLASH p /0 10 11\nEchoArea HASH p 10 # 11\n");
  for (const char* tag : {"SLASH", "HASH"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(db.FindArea(tag)->state, kInSquish | kPassthru);
    EXPECT_EQ(Texts(db.FindArea(tag)->activeLinks),
              (std::vector<std::string>{"2:50/10.0", "2:50/11.0"}));
    EXPECT_EQ(db.FindArea(tag)->foreignLinkCount, 2);
  }
}

// Words the tosser passes over are no links; they stay in the area's words, as they stand, for
// a regenerated line.
TEST_F(SquishConfigTest, WordsTheTosserPassesOverAreKeptAsTheyStand) {
  ReadMain("Address 2:50/1\nEchoArea X A\n");
  Parse("EchoArea X p 10 x @fidonet -$m500 =3 11 \"y\n");
  const AreaEntry& area = *db.FindArea("X");
  EXPECT_EQ(Texts(area.activeLinks), (std::vector<std::string>{"2:50/10.0", "2:50/11.0"}));
  EXPECT_EQ(area.squishOptions, "x @fidonet -$m500 =3 \"y");
}

TEST_F(SquishConfigTest, LinksAreRelativeAndMainAddressIsNotForeign) {
  ReadMain("Address 2:50/1\nEchoArea A A\nEchoArea B B\n");
  // Each short address takes what it lacks from the one before it. In area A, 20 becomes 2:50/20,
  // .1 becomes 2:50/20.1, and after 3:30/5 the 6 becomes 3:30/6. The first address of a line
  // starts from the main address, so the 5 of area B is 2:50/5.
  Parse(
      "EchoArea A p 2:50/10 20 .1 3:30/5 6\n"
      "EchoArea B p 5 1 1.2 7\n");
  const AreaEntry& a = *db.FindArea("A");
  EXPECT_EQ(Texts(a.activeLinks), (std::vector<std::string>{"2:50/10.0", "2:50/20.0", "2:50/20.1",
                                                            "3:30/5.0", "3:30/6.0"}));
  // A line without options gives an empty text, not an unset one; unset is kept for areas that the
  // tosser file does not name.
  EXPECT_EQ(a.squishOptions, "");
  const AreaEntry& b = *db.FindArea("B");
  // The list is sorted although the line reads 5 1 1.2 7.
  EXPECT_EQ(Texts(b.activeLinks),
            (std::vector<std::string>{"2:50/1.0", "2:50/1.2", "2:50/5.0", "2:50/7.0"}));
  // Four links, three of them foreign: 2:50/1 is the main address itself, but its point 2:50/1.2
  // counts.
  EXPECT_EQ(b.foreignLinkCount, 3);
  // The last foreign address as read, not the greatest.
  EXPECT_EQ(b.feedAddress, A("2:50/7"));
}

TEST_F(SquishConfigTest, TagsMatchWithoutRegardToCaseAndTwoLinesAddUp) {
  ReadMain("Address 2:50/1\nEchoArea COMP.OS A\n");
  Parse(
      "echoarea comp.os /old -a 10\n"
      "ECHOAREA Comp.Os /new -b 10 11\n");
  const AreaEntry& area = *db.FindArea("COMP.OS");
  EXPECT_EQ(area.squishPath, "/new");
  EXPECT_EQ(area.squishOptions, "-b");
  // A link on both lines is one link: the tosser exports to it once.
  EXPECT_EQ(Texts(area.activeLinks), (std::vector<std::string>{"2:50/10.0", "2:50/11.0"}));
  EXPECT_EQ(area.foreignLinkCount, 2);
}

TEST_F(SquishConfigTest, UndefinedAreasAreLoggedBothWays) {
  ReadMain(
      "Address 2:50/1\n"
      "SortByGroup\n"
      "EchoArea Z.IN.A A\n"
      "EchoArea B.MISSING B\n"
      "EchoArea A.MISSING C\n"
      "EchoArea B.MISSING.TOO B\n"
      "EchoArea HERE A\n"
      "EchoArea ODD.GROUP [\n");
  Parse(
      "; EchoArea HERE comment\n"
      " EchoArea B.MISSING indented\n"
      "\tEchoArea B.MISSING.TOO p\n"
      "EchoArea HERE p\n"
      "EchoArea ONLY.SQUISH p 10\n"
      "AreaFix\n"
      "EchoArea Z.IN.A p\n");
  // The main configuration's areas come in iteration order, after the whole file; an area
  // that the group order leaves out comes last. Indented lines are area lines to the tosser.
  EXPECT_EQ(capture.err(),
            " * AREA ONLY.SQUISH undefined in Tolm.Cfg\n"
            " * AREA A.MISSING undefined in Squish.Cfg\n"
            " * AREA ODD.GROUP undefined in Squish.Cfg\n");
  EXPECT_TRUE(db.SyncNewAreas.empty());
  EXPECT_EQ(db.FindArea("B.MISSING")->squishPath, "indented");
  EXPECT_EQ(db.FindArea("B.MISSING.TOO")->squishPath, "p");
  EXPECT_FALSE(db.FindArea("A.MISSING")->squishOptions);
  EXPECT_EQ(capture.out(), "");
}

// Without -s as well: the auto-creation must know these tags and message bases.
TEST_F(SquishConfigTest, AreasThatOnlyTheTosserHasAreRemembered) {
  ReadMain("Address 2:50/1\nEchoArea HERE A\n");
  Parse(
      "EchoArea HERE /msg/here\n"
      "EchoArea Only.Squish /msg/only 10\n"
      "EchoArea ONLY.SQUISH /msg/second\n"
      "EchoArea NO.PATH\n");
  // Tags are stored in capitals, so Only.Squish and ONLY.SQUISH make one entry. HERE is known to
  // the main configuration and is left out.
  EXPECT_EQ(db.squishOnlyTags,
            (std::unordered_set<std::string>{"ONLY.SQUISH", "NO.PATH"}));
  // Paths are collected per line, not per tag: the second line of ONLY.SQUISH adds its own, and
  // NO.PATH adds none.
  EXPECT_EQ(db.squishOnlyPaths, (std::vector<std::string>{"/msg/only", "/msg/second"}));
  EXPECT_TRUE(db.SyncNewAreas.empty());
}

TEST_F(SquishConfigTest, SyncRemembersAreasThatOnlyTheTosserHas) {
  state.SyncMainConfig = true;
  ReadMain("Address 2:50/1\nEchoArea KNOWN A\n");
  Parse(
      "EchoArea NEW.ONE p 10\n"
      "EchoArea KNOWN p\n"
      "EchoArea new.two p\n"
      "EchoArea\n"
      "EchoArea \"TWO WORDS\" p\n");
  // Five lines leave two new areas. KNOWN is already defined; the empty tag and the one with a
  // blank are logged below like the others but not taken over.
  ASSERT_EQ(db.SyncNewAreas.size(), 2u);
  EXPECT_EQ(db.SyncNewAreas[0].text, "NEW.ONE");
  EXPECT_EQ(db.SyncNewAreas[0].value, 1);
  // The text keeps the spelling of the file, unlike the capitals in squishOnlyTags.
  EXPECT_EQ(db.SyncNewAreas[1].text, "new.two");
  EXPECT_EQ(capture.err(),
            " * AREA NEW.ONE undefined in Tolm.Cfg\n"
            " * AREA new.two undefined in Tolm.Cfg\n"
            " * AREA  undefined in Tolm.Cfg\n"
            " * AREA TWO WORDS undefined in Tolm.Cfg\n");
}

// A second line of the same area must not give the main configuration a second area line,
// which would stay there for good (only one of two equal tags is ever found).
TEST_F(SquishConfigTest, SyncRemembersAnAreaWithTwoLinesOnce) {
  state.SyncMainConfig = true;
  ReadMain("Address 2:50/1\n");
  Parse("EchoArea NEW.ONE p 10\nEchoArea new.one q 20\nEchoArea NEW.TWO p\n");
  // new.one equals NEW.ONE apart from case, so only the first spelling is kept.
  ASSERT_EQ(db.SyncNewAreas.size(), 2u);
  EXPECT_EQ(db.SyncNewAreas[0].text, "NEW.ONE");
  EXPECT_EQ(db.SyncNewAreas[1].text, "NEW.TWO");
  // The log does not merge the two: a message comes for each line, in its own spelling.
  EXPECT_EQ(capture.err(),
            " * AREA NEW.ONE undefined in Tolm.Cfg\n"
            " * AREA new.one undefined in Tolm.Cfg\n"
            " * AREA NEW.TWO undefined in Tolm.Cfg\n");
}

TEST_F(SquishConfigTest, CheckLinksWarnsOncePerUndefinedOccurrence) {
  state.CheckLinks = true;
  // The second node is the point 2:50/11.1, and defining it does not define its boss 2:50/11.
  ReadMain("Address 2:50/1\nNode 10 pw\nNode 2:50/11.1 pw\nEchoArea A A\nEchoArea B A\n");
  // In area A, 10 is defined, 11 is not, .1 completes to the defined 2:50/11.1, and 12 is
  // undefined.
  Parse(
      "EchoArea A p 10 11 .1 12\n"
      "EchoArea B p 12 -0 1\n");
  // Warnings follow the order on the line, not the sorted link list: in B, 12 comes before 1. Node
  // 12 is reported once for each area, and the main address gets a warning too because no Node
  // line names it.
  EXPECT_EQ(capture.err(),
            "WARNING: undefined node 2:50/11.0 in A\n"
            "WARNING: undefined node 2:50/12.0 in A\n"
            "WARNING: undefined node 2:50/12.0 in B\n"
            "WARNING: undefined node 2:50/1.0 in B\n");
}

TEST_F(SquishConfigTest, BadAreaLineGivesThePath) {
  ReadMain("Address 2:50/1\n");
  // The word behind the keyword is a tag; the path is the word after that.
  Parse("BadArea BAD_MSGS /msg/bad\n");
  EXPECT_EQ(db.BadAreaPath, "/msg/bad");
  // The lower-case keyword counts, and the -$ behind the path does not become part of it.
  Parse("badarea BAD_MSGS /msg/bad2 -$\nBadArea\nBadArea X\n");
  // A later line replaces an earlier one; a line without a path leaves it alone.
  EXPECT_EQ(db.BadAreaPath, "/msg/bad2");
}

TEST_F(SquishConfigTest, EightBitBytesEndingALineAreText) {
  ReadMain("Address 2:50/1\nEchoArea CAFE A\nEchoArea NEWS A\n");
  // Where char is signed, these bytes are negative, and trimming the line end by a plain
  // comparison with a blank would cut them off. Only the carriage return, the blank, the tab and
  // the newline may go.
  Parse("EchoArea CAFE msg/c\xE9\r\nEchoArea NEWS msg/n\xA2 -$\xE9 \t\n");
  EXPECT_EQ(db.FindArea("CAFE")->squishPath, "msg/c\xE9");
  EXPECT_EQ(db.FindArea("NEWS")->squishPath, "msg/n\xA2");
  EXPECT_EQ(db.FindArea("NEWS")->squishOptions, "-$\xE9");
}

// The tosser cuts every line at its first ';': nothing behind it is a link, option or path.
TEST_F(SquishConfigTest, SemicolonStartsACommentAnywhereInALine) {
  // AreaFlags +U is needed here: without it a -0 read from the comment would not show in the
  // state.
  ReadMain(
      "Address 2:5020/100\nAreaFlags +U\nEchoArea SYSOP.450 A\nEchoArea PATHLESS A\n"
      "EchoArea Q A\n");
  Parse(
      "EchoArea SYSOP.450 msg/sys -f 2:450/1 101 102 ; regional sysops -0 5\n"
      "EchoArea PATHLESS ;msg/none 10\n"
      "EchoArea Q \"msg/q;x\" 2:450/7\n"
      "BadArea BAD_MSGS bad;old\n"
      "   ; EchoArea INDENTED p 10\n");
  const AreaEntry& sysop = *db.FindArea("SYSOP.450");
  EXPECT_EQ(Texts(sysop.activeLinks),
            (std::vector<std::string>{"2:450/1.0", "2:450/101.0", "2:450/102.0"}));
  EXPECT_EQ(sysop.squishOptions, "-f");
  EXPECT_EQ(sysop.state, kInSquish);  // the -0 of the comment makes no pass-through area
  // The comment is kept apart, from its semicolon on, and not thrown away.
  EXPECT_EQ(sysop.squishComment, "; regional sysops -0 5");
  // The cut leaves a line with nothing but the tag, so the path is set but empty, and the 10
  // behind the semicolon is no link.
  EXPECT_EQ(db.FindArea("PATHLESS")->squishPath, "");
  EXPECT_TRUE(db.FindArea("PATHLESS")->activeLinks.empty());
  EXPECT_EQ(db.FindArea("Q")->squishPath, "msg/q");  // the quoted word is cut as well
  // The cut at the semicolon inside the quotes also takes the rest of the line, and 2:450/7 with
  // it.
  EXPECT_TRUE(db.FindArea("Q")->activeLinks.empty());
  EXPECT_EQ(db.BadAreaPath, "bad");
}

// With -p<address> the tosser completes the abbreviated links behind the option from that
// address; those in front of it keep the main address.
TEST_F(SquishConfigTest, LinksOfALineWithAPrimaryAddressAreRelativeToIt) {
  ReadMain("Address 2:5020/100\nEchoArea X A\nEchoArea Y A\nEchoArea Z A\nEchoArea W A\n");
  Parse(
      "EchoArea X msg/x -$ -p2:5021/50 2:5020/1 2:5020/200\n"
      "EchoArea Y msg/y -p2:5021/50 1 200\n"
      "EchoArea Z msg/z 7 .1 -P3:30/5\n"
      "EchoArea W msg/w \"-p1:10/2\" 8 2:5020/9 10\n");
  EXPECT_EQ(Texts(db.FindArea("X")->activeLinks),
            (std::vector<std::string>{"2:5020/1.0", "2:5020/200.0"}));
  EXPECT_EQ(Texts(db.FindArea("Y")->activeLinks),
            (std::vector<std::string>{"2:5021/1.0", "2:5021/200.0"}));
  EXPECT_EQ(Texts(db.FindArea("Z")->activeLinks),
            (std::vector<std::string>{"2:5020/7.0", "2:5020/7.1"}));
  EXPECT_EQ(db.FindArea("Z")->squishOptions, "-P3:30/5");
  EXPECT_EQ(Texts(db.FindArea("W")->activeLinks),
            (std::vector<std::string>{"1:10/8.0", "2:5020/9.0", "2:5020/10.0"}));
}

TEST_F(SquishConfigTest, ReadingChangesNoChangeMarks) {
  ReadMain("Address 2:50/1\nAreaFlags +U\nEchoArea A A \"\" 5\n");
  Parse("EchoArea A p -0 10\n");
  // The reader fills path, options and links, yet neither change bit may be set, since nothing
  // differs from the files so far.
  EXPECT_EQ(db.FindArea("A")->state & (kSquishChanged | kConfigChanged), 0u);
  // The 5 of the main configuration stays a passive link; the tosser's links go into the active
  // list beside it.
  EXPECT_EQ(Texts(db.FindArea("A")->passiveLinks), (std::vector<std::string>{"2:50/5.0"}));
}

TEST_F(SquishConfigTest, HubSizedLineAndBrokenInput) {
  ReadMain("Address 2:50/1\nEchoArea HUB A\nEchoArea OK A\n");
  std::string line = "EchoArea HUB /msg/hub -0";
  for (int i = 500; i >= 1; --i) line += " " + std::to_string(i);  // descending on purpose
  std::string garbage = std::string("EchoArea \"HUB\0\x01 p \"unterminated\n", 32);
  garbage += "EchoArea HUB p 1 2 " + std::string(100000, '9') + " :/. @ ///// ...\n";
  garbage += "\xff\xfe\x00\n";
  garbage += "BadArea\n";
  garbage += "EchoArea";
  Parse(line + "\r\n" + garbage + "\n" + "EchoArea OK p 5\n");
  const AreaEntry& hub = *db.FindArea("HUB");
  // "1" and "2" are links already; ":/.", "@" and "..." are no address, "/////" an option.
  EXPECT_EQ(hub.activeLinks.size(), 501u);
  EXPECT_TRUE(std::is_sorted(hub.activeLinks.begin(), hub.activeLinks.end(), AddressLess()));
  EXPECT_NE(FindLink(A("2:50/500"), hub.activeLinks), nullptr);
  EXPECT_EQ(FindLink(A("0:0/0"), hub.activeLinks), nullptr);
  EXPECT_EQ(Texts(db.FindArea("OK")->activeLinks), (std::vector<std::string>{"2:50/5.0"}));
  EXPECT_EQ(capture.err(),
            " * AREA HUB p  undefined in Tolm.Cfg\n"
            " * AREA  undefined in Tolm.Cfg\n");
}

TEST(ReadSquishConfigTest, FileIsReadAndAnnounced) {
  test::TempDir dir;
  test::WriteFile(dir.File("squish.cfg"), "EchoArea A /msg/a 2:50/2\r\n");
  test::CapturedLog capture;
  AreaDatabase db;
  ParseMainConfig("Address 2:50/1\nEchoArea A A\n", db, capture.log);
  FixedClock clock{LocalTime{}};
  RunState state;
  RunContext ctx{db, capture.log, clock, state};
  EXPECT_TRUE(ReadSquishConfig(dir.File("squish.cfg"), ctx));
  // The announcement goes to the normal output and names the path as it was passed in.
  EXPECT_EQ(capture.out(), "reading " + dir.File("squish.cfg") + " ...\n");
  EXPECT_TRUE(state.squishConfigRead);
  EXPECT_EQ(db.FindArea("A")->squishPath, "/msg/a");
  EXPECT_EQ(db.FindArea("A")->activeLinks, (LinkList{A("2:50/2")}));
}

// A file that fails while it is read must not count as read: with -s every area behind the
// failure would look undefined and be removed from the main configuration.
TEST(ReadSquishConfigTest, ReadErrorCountsAsNotRead) {
  const std::string path = "/proc/self/mem";  // opens, but reading offset 0 fails with EIO
  test::CapturedLog capture;
  AreaDatabase db;
  ParseMainConfig("Address 2:50/1\nEchoArea A A\n", db, capture.log);
  FixedClock clock{LocalTime{}};
  RunState state;
  state.SyncMainConfig = true;
  RunContext ctx{db, capture.log, clock, state};
  EXPECT_FALSE(ReadSquishConfig(path, ctx));
  EXPECT_FALSE(state.squishConfigRead);
  // The file did open, so the announcement is there; the error follows on the other stream when
  // the first read fails.
  EXPECT_EQ(capture.out(), "reading " + path + " ...\n");
  EXPECT_EQ(capture.err(), "ERROR: read '" + path + "' Input/output error\n");
}

// An Include line is read as if the named file stood there, its path relative to the
// current directory; a file that cannot be read, or that includes itself, fails the reading.
TEST(ReadSquishConfigTest, IncludedFilesAreReadInPlace) {
  // The outer files are the same in each case; only the innermost one varies, and with it the
  // result and the log.
  struct Case {
    const char* name;
    std::string inner;  // inc/inner.cfg; none when empty
    bool read;
    std::string log;
  } cases[] = {
      {"nested", "EchoArea C p 30\n", true, ""},
      {"missing", "", false,
       "ERROR: Include 'inc/inner.cfg' cannot be read: No such file or directory\n"},
      {"loop", "Include inc/outer.cfg\n", false,
       "ERROR: Include 'inc/outer.cfg' refused: it includes itself\n"},
  };
  // In the loop case squish.cfg includes outer.cfg, which includes inner.cfg, which names
  // outer.cfg again. The refusal therefore has to consider the whole chain of files being read,
  // not just the one that holds the line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Include paths start at the current directory, so the test moves into its own. Being declared
    // after dir, this object is destroyed before it.
    test::ScopedChdir chdir(dir.path());
    test::WriteFile("squish.cfg",
                    "EchoArea A p 10\ninclude  inc/outer.cfg ; regional\nEchoArea D p 40\n");
    // The tab separates like a blank, and IncludeX is no Include line: if it were, the nested case
    // would fail on a file that does not exist.
    test::WriteFile("inc/outer.cfg", "EchoArea B p 20\nInclude\tinc/inner.cfg\nIncludeX y\n");
    if (!c.inner.empty()) test::WriteFile("inc/inner.cfg", c.inner);
    test::CapturedLog capture;
    AreaDatabase db;
    ParseMainConfig("Address 2:50/1\nEchoArea A A\nEchoArea B A\nEchoArea C A\nEchoArea D A\n", db,
                    capture.log);
    FixedClock clock{LocalTime{}};
    RunState state;
    RunContext ctx{db, capture.log, clock, state};
    EXPECT_EQ(ReadSquishConfig("squish.cfg", ctx), c.read);
    EXPECT_EQ(state.squishConfigRead, c.read);
    EXPECT_EQ(capture.err(), c.log);
    // Checked in the failing cases too: the lines before the bad Include have already been merged
    // into the database.
    EXPECT_EQ(db.FindArea("B")->activeLinks, (LinkList{A("2:50/20")}));
    EXPECT_EQ(db.FindArea("D")->activeLinks, (LinkList{A("2:50/40")}));  // read on behind it
    // squishFile is an index into db.squishFiles: 0 is the file named by the caller, 1 the first
    // one included. D is back at 0 because its line stands behind the Include.
    EXPECT_EQ(db.FindArea("A")->squishFile, 0);
    EXPECT_EQ(db.FindArea("B")->squishFile, 1);
    EXPECT_EQ(db.FindArea("D")->squishFile, 0);
    if (c.read) {
      EXPECT_EQ(db.FindArea("C")->activeLinks, (LinkList{A("2:50/30")}));
      ASSERT_EQ(db.squishFiles.size(), 3u);
      EXPECT_EQ(db.squishFiles[2].path, "inc/inner.cfg");
      // The areas are positions in the area table: A, B, C and D are 0 to 3, so inner.cfg, which
      // holds only C, lists 2.
      EXPECT_EQ(db.squishFiles[2].areas, (std::vector<int>{2}));
    }
  }
}

TEST(ReadSquishConfigTest, MissingFileIsReportedAndNothingCountsAsRead) {
  test::TempDir dir;
  // A missing file, an empty path and a directory. On Linux, fopen for reading succeeds on a
  // directory, yet it has to be reported as a failed open like the other two.
  for (const std::string& path : {dir.File("none.cfg"), std::string(), dir.path()}) {
    SCOPED_TRACE(path);
    test::CapturedLog capture;
    AreaDatabase db;
    ParseMainConfig("EchoArea A A\n", db, capture.log);
    FixedClock clock{LocalTime{}};
    RunState state;
    RunContext ctx{db, capture.log, clock, state};
    EXPECT_FALSE(ReadSquishConfig(path, ctx));
    // The message replaces the announcement and goes to the normal output, so the error stream
    // stays empty.
    EXPECT_EQ(capture.out(), "fail open " + path + "\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_FALSE(state.squishConfigRead);
  }
}

}  // namespace
}  // namespace tolm
