// Line forms of the configuration writers and the line-by-line copies of both files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/config_writer.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "platform/clock.h"
#include "support/captured.h"

namespace tolm {
namespace {

using test::StreamText;

// Takes ints so that tests can write plain numbers; the casts are needed because brace
// initialization refuses to narrow an int to int16_t. Each part has to fit in -32768..32767 to
// arrive unchanged. Without a point the address gets point 0.
NetAddress A(int zone, int net, int node, int point = 0) {
  return NetAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                    static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

// Main address of most tests here. List items are shortened against it: 2:50/10 is written as 10,
// 2:60/5 as 60/5, while 3:1/1.2 needs its zone and stays in full.
const NetAddress kMain = A(2, 50, 1);

// Fills in only the tag, the group bit of letter A and the two link lists. State flags, paths,
// options and link counts keep the defaults of AreaEntry, so a test has to set those its writer
// call depends on.
AreaEntry Area(const std::string& tag, LinkList passive = {}, LinkList active = {}) {
  AreaEntry area;
  area.tag = tag;
  area.group = GroupSet{1};
  area.passiveLinks = std::move(passive);
  area.activeLinks = std::move(active);
  return area;
}

// Rewinds after writing, since a writer under test reads from the current position and would
// otherwise find the end of the file at once. The caller closes the stream, which also removes the
// temporary file.
std::FILE* StreamWith(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

// A database, log and context for one writer call; the log's level-0 echo is captured.
class WriterFixture : public testing::Test {
 protected:
  // ctx_ is built from the four other members named here, so it has to stay declared after them:
  // members are initialized in the order of declaration, not in the order of this list.
  WriterFixture() : log_(nullptr, std::tmpfile()), ctx_{db_, log_, clock_, state_} {
    db_.AddOwnAddress(kMain);
  }
  // The temporary stream handed to log_ is closed here by the fixture. The body of a destructor
  // runs before the members are destroyed, so log_ can still be asked for it.
  ~WriterFixture() override { std::fclose(log_.err()); }

  std::string LogText() { return StreamText(log_.err()); }

  // Runs the main configuration writer over the old text and returns the new text. removed_ is
  // emptied first and so holds the removals of this call alone; status 0 is expected each time.
  std::string RunMain(const std::string& old, bool sync) {
    std::FILE* in = StreamWith(old);
    std::FILE* out = std::tmpfile();
    removed_.clear();
    EXPECT_EQ(WriteMainConfig(in, out, ctx_, sync, removed_), 0);
    std::string text = StreamText(out);
    std::fclose(in);
    std::fclose(out);
    return text;
  }

  // Same round trip for the tosser configuration. changes_ is not emptied between calls, so uplink
  // requests of several calls add up; the tests that count them call this once.
  std::string RunSquish(const std::string& old) {
    std::FILE* in = StreamWith(old);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(WriteSquishConfig(in, out, ctx_, changes_), 0);
    std::string text = StreamText(out);
    std::fclose(in);
    std::fclose(out);
    return text;
  }

  AreaDatabase db_;
  Log log_;
  FixedClock clock_{LocalTime{}};
  RunState state_;
  RunContext ctx_;
  std::vector<UplinkChange> changes_;
  std::vector<std::string> removed_;
};

// Everything up to the group word comes from the old line as it was spelled, then follow the new
// description, the old flag words and the new links. Flag words end at the first address: in `-C
// +U +V 10 -5 20` the -5 stands behind the 10 and goes away with the old links.
TEST(RebuildMainLineTest, LineForms) {
  struct Case {
    const char* name;
    std::string oldLine;
    std::string description;
    LinkList passive;
    std::string expected;
  };
  const Case cases[] = {
      {"description and links replaced, flags kept",
       "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/10 2:50/20",
       "New",
       {A(2, 50, 10)},
       "EchoArea COMP.OS\t\t\tA\t\"New\"\t+U \t 10\n"},
      {"line ending after its group word",
       "EchoArea COMP.OS A",
       "Desc",
       {A(2, 50, 10)},
       "EchoArea COMP.OS A\t\"Desc\"\t\t 10\n"},
      {"no links: ends with the tab",
       "EchoArea X A \"d\" 10",
       "d",
       {},
       "EchoArea X A\t\"d\"\t\t\n"},
      {"several flag words up to the first address",
       "EchoArea X  B  \"d\" -C +U +V 10 -5 20",
       "d",
       {A(2, 50, 10), A(3, 1, 1, 2)},
       "EchoArea X  B\t\"d\"\t-C +U +V \t 10 3:1/1.2\n"},
      {"quoted group word kept with its quotes",
       "EchoArea X \"A\" \"d\"",
       "",
       {},
       "EchoArea X \"A\"\t\"\"\t\t\n"},
      {"quotes and tabs never reach the quoted text",
       "EchoArea X A",
       "say \"hi\"\tnow",
       {},
       "EchoArea X A\t\"say 'hi' now\"\t\t\n"},
      {"keyword in capitals, bytes from 128 up kept",
       "ECHOAREA \xC4X A \"\xE4\"",
       "\xE4",
       {},
       "ECHOAREA \xC4X A\t\"\xE4\"\t\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry is named X even where the old line says COMP.OS: the expected texts show that the
    // tag is taken from the old line and not from the entry.
    AreaEntry area = Area("X", c.passive);
    area.description = c.description;
    EXPECT_EQ(RebuildMainLine(c.oldLine, area, kMain), c.expected);
  }
}

// With `EchoArea ` taking 9 columns and tab stops every 8, the group word lands on column 40,
// counted from 0. A tag of 8 ends at 17 and needs three tabs (24, 32, 40).
TEST(AddedAreaLineTest, TagPaddedToColumn31) {
  EXPECT_EQ(AddedAreaLine("ABCDEFGH"), "EchoArea ABCDEFGH\t\t\tA\t\"\"\n");
  // A tag of 30 ends at column 39, where one blank is enough to reach column 40.
  EXPECT_EQ(AddedAreaLine(std::string(30, 'T')), "EchoArea " + std::string(30, 'T') + " A\t\"\"\n");
  // The step between two tabs and one: a tag of 22 ends at column 31, so the first tab gets only
  // to 32 and a second is needed, while a tag of 23 ends at 32 and one tab reaches 40.
  EXPECT_EQ(AddedAreaLine(std::string(22, 'T')),
            "EchoArea " + std::string(22, 'T') + "\t\tA\t\"\"\n");
  EXPECT_EQ(AddedAreaLine(std::string(23, 'T')),
            "EchoArea " + std::string(23, 'T') + "\tA\t\"\"\n");
}

// The line is kept as written up to the path, spacing and quotes included. Option words are then
// gathered from the whole rest of the line, so `-0 10 -$ 20 +P` gives `-0 -$ +P`, and the new
// links follow behind a tab. That tab is written even if no link is left.
TEST(RebuildSquishLineTest, LineForms) {
  struct Case {
    const char* name;
    std::string oldLine;
    LinkList active;
    std::string expected;
  };
  const Case cases[] = {
      {"unlinked address dropped, options kept",
       "EchoArea COMP.OS d:\\msg\\compos -0 -$ 2:50/10 2:50/20",
       {A(2, 50, 10)},
       "EchoArea COMP.OS d:\\msg\\compos -0 -$\t 10\n"},
      {"no option words: up to the path",
       "EchoArea X\t\tpath\t\t10 20",
       {A(2, 50, 20)},
       "EchoArea X\t\tpath\t 20\n"},
      {"option words among and behind the addresses follow the leading ones",
       "EchoArea X path -0 10 -$ 20 +P",
       {A(2, 50, 10)},
       "EchoArea X path -0 -$ +P\t 10\n"},
      {"no links: ends with the tab", "EchoArea X path -0 10", {}, "EchoArea X path -0\t\n"},
      {"quoted path kept as written",
       "EchoArea X \"c:\\my msgs\\x\" 10",
       {A(2, 50, 10), A(2, 50, 10, 1)},
       "EchoArea X \"c:\\my msgs\\x\"\t 10 .1\n"},
      {"line of tag and path only", "EchoArea X path", {A(2, 60, 5)}, "EchoArea X path\t 60/5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RebuildSquishLine(c.oldLine, Area("X", {}, c.active), kMain), c.expected);
  }
}

// Unlike a rebuilt line, this one is made from the entry alone. The path starts on column 40 and
// the options on column 64: a path of 13 characters ends at 53 and takes two tabs (56, 64).
TEST(RegeneratedSquishLineTest, TagAndPathPadded) {
  AreaEntry area = Area("COMP.OS", {}, {A(2, 50, 10), A(2, 50, 20)});
  area.squishPath = "d:\\msg\\compos";
  area.squishOptions = "-0 -$";
  EXPECT_EQ(RegeneratedSquishLine(area, kMain),
            "EchoArea COMP.OS\t\t\td:\\msg\\compos\t\t-0 -$\t 10 20\n");

  // Both words end one column short of their targets, at 39 and 63, so each is followed by a
  // single blank. Empty options add nothing between that blank and the tab in front of the links.
  AreaEntry bare = Area(std::string(30, 'T'));
  bare.squishPath = std::string(23, 'p');
  bare.squishOptions = "";
  EXPECT_EQ(RegeneratedSquishLine(bare, kMain),
            "EchoArea " + std::string(30, 'T') + " " + std::string(23, 'p') + " \t\n");
}

// A tag or path that holds a blank was quoted in the old line; unquoted, its second half would
// be read back as a link address.
TEST(RegeneratedSquishLineTest, WordsWithBlanksAreQuoted) {
  AreaEntry area = Area("MY AREA", {}, {A(2, 50, 10)});
  area.squishPath = "c:\\my msgs\\x";
  area.squishOptions = "-$";
  const std::string line = RegeneratedSquishLine(area, kMain);
  EXPECT_EQ(line, "EchoArea \"MY AREA\"\t\t\t\"c:\\my msgs\\x\"\t\t-$\t 10\n");

  // Reading the line back proves the quoting. The main configuration goes first, because it
  // supplies the area and the address 2:50/1 from which the item 10 becomes 2:50/10.
  AreaDatabase db;
  test::CapturedLog capture;
  ParseMainConfig("Address 2:50/1\nEchoArea \"MY AREA\" A\n", db, capture.log);
  FixedClock clock{LocalTime{}};
  RunState state;
  RunContext ctx{db, capture.log, clock, state};
  ParseSquishConfig(line, ctx);
  EXPECT_EQ(db.FindArea("MY AREA")->squishPath, "c:\\my msgs\\x");
  EXPECT_EQ(db.FindArea("MY AREA")->activeLinks, (LinkList{A(2, 50, 10)}));
}

// oldCount is the number of foreign links before the change; the present number is taken from the
// active links without our own address, so {kMain, 2:50/10} counts as one. Only a pass-through
// area going from 2 to 1 (value 0, for the link that remains) or from 1 to 2 (value 1, for the
// feed) yields a request.
TEST(CheckUplinkTest, CountTable) {
  struct Case {
    const char* name;
    bool passthru;
    int oldCount;
    LinkList active;
    bool expected;
    NetAddress address;
    int value;
  };
  const NetAddress feed = A(2, 50, 20);
  const Case cases[] = {
      {"2 to 1: the remaining link is unlinked", true, 2, {A(2, 50, 10)}, true, A(2, 50, 10), 0},
      {"2 to 1 with the main address linked",
       true,
       2,
       {kMain, A(2, 50, 10)},
       true,
       A(2, 50, 10),
       0},
      {"1 to 2: the former feed is linked", true, 1, {A(2, 50, 10), A(2, 50, 30)}, true, feed, 1},
      {"2 to 2", true, 2, {A(2, 50, 10), A(2, 50, 30)}, false, {}, 0},
      {"3 to 2", true, 3, {A(2, 50, 10), A(2, 50, 30)}, false, {}, 0},
      {"1 to 0", true, 1, {}, false, {}, 0},
      {"2 to 1 without Passthru", false, 2, {A(2, 50, 10)}, false, {}, 0},
      {"1 to 2 without Passthru", false, 1, {A(2, 50, 10), A(2, 50, 30)}, false, {}, 0},
  };
  AreaDatabase db;
  // Without this own address kMain would be an ordinary link, and the case with the main address
  // linked would count 2 to 2 and give no request.
  db.AddOwnAddress(kMain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaEntry area = Area("COMP.OS", {}, c.active);
    area.state = c.passthru ? kPassthru : 0;
    area.foreignLinkCount = c.oldCount;
    area.feedAddress = feed;
    UplinkChange change;
    ASSERT_EQ(CheckUplink(db, area, change), c.expected);
    // Where no request is expected, the address and value columns are mere fillers and are not
    // compared.
    if (!c.expected) continue;
    EXPECT_EQ(change.address, c.address);
    EXPECT_EQ(change.tag, "COMP.OS");
    EXPECT_EQ(change.value, c.value);
  }
}

// Reads the items of a list text back the way the configuration readers do.
LinkList ReadListText(const std::string& text, const NetAddress& main) {
  // One reader serves the whole list, since an item may leave out what it shares with the one
  // before it: in ` 10 .1` the second item is completed from 2:50/10 to 2:50/10.1. A new reader
  // for each word would lose that.
  RelativeAddressReader reader(main);
  LinkList list;
  std::string word;
  // An empty word marks the end of the text. This works because a list item is never empty itself.
  for (size_t pos = NextWord(text, 0, word); !word.empty(); pos = NextWord(text, pos, word)) {
    list.push_back(reader.Next(word));
  }
  return list;
}

TEST(LinkListTextTest, WrittenListsReadBackUnchanged) {
  // A fixed seed repeats the same lists on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20240611);
  auto part = [&](bool wide) {
    if (wide) return static_cast<int>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    return static_cast<int>(std::uniform_int_distribution<int>(0, 3)(random));
  };
  // The compiler chooses the order in which the four calls run, so another one may build other
  // addresses from the same seed. The test has to hold for any of them.
  auto address = [&](bool wide) { return A(part(wide), part(wide), part(wide), part(wide)); };
  for (int round = 0; round < 3000; ++round) {
    const bool wide = round % 3 == 0;  // small values make equal parts, and so short items
    const NetAddress main = address(wide);
    LinkList list(std::uniform_int_distribution<size_t>(0, 12)(random));
    for (NetAddress& a : list) a = address(wide);
    // Odd rounds stay unsorted, since the shortening must not depend on order. Together with the
    // choice of range this covers all four combinations: round 0 is wide and sorted, 1 small and
    // unsorted, 2 small and sorted, 3 wide and unsorted.
    if (round % 2 == 0) std::sort(list.begin(), list.end(), AddressLess());
    const std::string text = AddressListText(list, main);
    ASSERT_EQ(ReadListText(text, main), list) << "list text:" << text;
  }
}

// The readers take a word that begins with '-' or '+' as an option or flag word, so a list
// item must never begin with a sign, whatever numbers the addresses hold.
TEST(LinkListTextTest, ListsReadBackByBothConfigurationReaders) {
  std::mt19937 random(20241222);
  auto part = [&] {
    // Shifting -32768..32767 right by 14 leaves only -2..1. Half of the parts are therefore
    // negative, and equal neighbours are frequent enough to produce short items and whole
    // duplicates.
    return static_cast<int>(std::uniform_int_distribution<int>(-32768, 32767)(random) >> 14);
  };
  // Two cases that the random ones might miss. Shortened to its node, 2:50/-1 would be the word
  // -1, and 2:-50/10 would begin with its net as -50/10. With zone -3 even the full plain form
  // starts with a sign.
  std::vector<std::pair<NetAddress, LinkList>> cases = {
      {kMain, {A(2, 50, -1)}},
      {kMain, {A(2, -50, 10), A(-3, 1, 1, 2), A(-3, 1, -1, -2)}},
  };
  for (int round = 0; round < 300; ++round) {
    LinkList list(std::uniform_int_distribution<size_t>(1, 8)(random));
    for (NetAddress& a : list) a = A(part(), part(), part(), part());
    cases.emplace_back(A(part(), part(), part(), 0), std::move(list));
  }
  for (auto& [main, list] : cases) {
    // Sorting brings duplicates together, which std::unique below relies on, as it drops only
    // neighbours that are equal. It also gives the order in which the lists are compared after
    // reading.
    std::sort(list.begin(), list.end(), AddressLess());
    // The same list serves as passive and active links, so one entry yields both the main line and
    // the tosser line.
    AreaEntry area = Area("X", list, list);
    area.squishPath = "p";
    area.squishOptions = "-0";
    // The Address line has to stand in front: the area line is written relative to main, and its
    // short items would be completed from another address if main were not known yet.
    const std::string mainText =
        "Address " + AddressText(main) + "\n" + RebuildMainLine("EchoArea X A", area, main);
    const std::string squishText = RegeneratedSquishLine(area, main);
    SCOPED_TRACE(mainText + squishText);
    test::CapturedLog capture;
    AreaDatabase db;
    ParseMainConfig(mainText, db, capture.log);
    FixedClock clock{LocalTime{}};
    RunState state;
    RunContext ctx{db, capture.log, clock, state};
    ParseSquishConfig(squishText, ctx);
    // Has to be an assertion that ends the test, because the pointer is dereferenced in the lines
    // that follow.
    ASSERT_NE(db.FindArea("X"), nullptr);
    EXPECT_EQ(db.FindArea("X")->passiveLinks, list);
    // The tosser exports to a link once, however often the line gives it.
    LinkList once = list;
    // std::unique only moves the kept links to the front; erase cuts off what is left behind them.
    // The passive links above are compared with their duplicates still in.
    once.erase(std::unique(once.begin(), once.end()), once.end());
    EXPECT_EQ(db.FindArea("X")->activeLinks, once);
    EXPECT_EQ(db.FindArea("X")->squishOptions, "-0");
    // Stops at the first list that fails, so that its trace is not buried under hundreds of
    // similar ones.
    if (HasFailure()) break;
  }
}

// A rewritten line reads back with the links it had: a line in front of the first Address
// line is written over the null address as it was read, and a quoted word stays quoted.
TEST(MainConfigRewriteTest, AreaLinesBeforeTheAddressLineReadBackUnchanged) {
  // EARLY is read before any address is known, so its first link is given in full and .3 is
  // completed from it to 2:50/10.3. LATE may use 10 and 60/1, as 2:50/1 is known by then. Writing
  // EARLY relative to 2:50/1 would turn its first link into 10, which cannot be read back at that
  // place.
  const std::string old =
      "EchoArea EARLY A \"\" 2:50/10 .3 3:1/1\n"
      "Address 2:50/1\n"
      "EchoArea LATE A \"\" 10 60/1\n"
      "EchoArea QUOTED A \"\" \"-U x\" 20\n";  // a flag word with a blank stays one word
  test::CapturedLog capture;
  AreaDatabase db;
  ParseMainConfig(old, db, capture.log);
  // An unmarked area would have its line copied, and the test would pass without rebuilding
  // anything.
  for (AreaEntry& area : db.areas) area.state |= kConfigChanged;
  FixedClock clock{LocalTime{}};
  RunState state;
  RunContext ctx{db, capture.log, clock, state};
  std::FILE* in = StreamWith(old);
  std::FILE* out = std::tmpfile();
  std::vector<std::string> removed;
  ASSERT_EQ(WriteMainConfig(in, out, ctx, false, removed), 0);
  const std::string written = StreamText(out);
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(written,
            "EchoArea EARLY A\t\"\"\t\t 2:50/10 .3 3:1/1\n"
            "Address 2:50/1\n"
            "EchoArea LATE A\t\"\"\t\t 10 60/1\n"
            "EchoArea QUOTED A\t\"\"\t\"-U x\" \t 20\n");
  // A fresh database, so that the comparison sees only links read from the written text. The first
  // database still holds those of the old text.
  AreaDatabase again;
  ParseMainConfig(written, again, capture.log);
  for (const char* tag : {"EARLY", "LATE", "QUOTED"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(again.FindArea(tag)->passiveLinks, db.FindArea(tag)->passiveLinks);
  }
}

// The first item takes zone and net from the main address, .1 adds a point to the node before it,
// 20 changes the node and has point 0 again, 60/5 changes the net, and a new zone forces the full
// form.
TEST(LinkListTextTest, WorkedExample) {
  LinkList list = {A(2, 50, 10), A(2, 50, 10, 1), A(2, 50, 20), A(2, 60, 5), A(3, 1, 1, 2)};
  EXPECT_EQ(AddressListText(list, kMain), " 10 .1 20 60/5 3:1/1.2");
  EXPECT_EQ(ReadListText(" 10 .1 20 60/5 3:1/1.2", kMain), list);
}

TEST_F(WriterFixture, MainConfigCopiesEveryOtherLineUnchanged) {
  // The entry no longer has 2:50/20, which the old line still lists, so that link has to vanish
  // from the rebuilt line.
  AreaEntry changed = Area("COMP.OS", {A(2, 50, 10)});
  changed.description = "New";
  changed.state = kConfigChanged | kInSquish;
  db_.AddArea(changed);
  db_.AddArea(Area("KEPT.AREA", {A(2, 50, 30)}));
  db_.BuildAreaTable();
  // Far longer than any usual line buffer: the copy must neither cut nor split a line, whatever
  // its length.
  const std::string longLine = "; " + std::string(100000, 'x');
  const std::string old =
      "; main configuration\r\n"
      "Address 2:50/1\n"
      "\n"
      "EchoArea KEPT.AREA\tA\t\"Kept\"\t30  \t\n"
      "echoarea comp.os\t\t\tA\t\"Old\"\t+U\t2:50/10 2:50/20\r\n"
      "EchoArea UNKNOWN A \"x\" 10\n" +
      longLine + "\n" +
      "; ends in a byte from 128 up \x94\n"
      " EchoArea COMP.OS indented A\n"
      "Node 2:50/10 pw A";
  // Copied lines differ from the old ones only in their endings: CR LF becomes LF, and the last
  // line gains the LF it lacked. Blanks and tabs at the end of KEPT.AREA stay. The changed area is
  // found although its line spells it in small letters; the indented line does not count as an
  // area line and is copied.
  const std::string expected =
      "; main configuration\n"
      "Address 2:50/1\n"
      "\n"
      "EchoArea KEPT.AREA\tA\t\"Kept\"\t30  \t\n"
      "echoarea comp.os\t\t\tA\t\"New\"\t+U \t 10\n"
      "EchoArea UNKNOWN A \"x\" 10\n" +
      longLine + "\n" +
      "; ends in a byte from 128 up \x94\n"
      " EchoArea COMP.OS indented A\n"
      "Node 2:50/10 pw A\n";
  EXPECT_EQ(RunMain(old, false), expected);
  EXPECT_EQ(LogText(), "");
}

TEST_F(WriterFixture, MainConfigSyncRemovesAndAddsAreas) {
  // Under sync the kInSquish flag decides whether an area stays. This area has it and is not
  // marked as changed, so its line is copied together with its link.
  AreaEntry inSquish = Area("IN.SQUISH");
  inSquish.state = kInSquish;
  db_.AddArea(inSquish);
  AreaEntry gone = Area("GONE.AREA");
  gone.state = kConfigChanged;  // removed whether rebuilt or not
  db_.AddArea(gone);
  db_.AddArea(Area("ALSO.GONE"));
  db_.BuildAreaTable();
  AppendTag(db_.SyncNewAreas, "NEW.ONE", 1);
  AppendTag(db_.SyncNewAreas, "A.VERY.LONG.TAG.OF.THIRTY.CHAR", 1);
  const std::string old =
      "Address 2:50/1\n"
      "EchoArea GONE.AREA A \"x\"\n"
      "EchoArea IN.SQUISH A \"y\" 10\n"
      "EchoArea also.gone B\n";
  // New areas are appended in the order they were collected, not sorted. The 30-character tag gets
  // a single blank, as in the padding test above. The list of removed tags uses the spelling of
  // the file, hence also.gone in small letters.
  EXPECT_EQ(RunMain(old, true),
            "Address 2:50/1\n"
            "EchoArea IN.SQUISH A \"y\" 10\n"
            "EchoArea NEW.ONE\t\t\tA\t\"\"\n"
            "EchoArea A.VERY.LONG.TAG.OF.THIRTY.CHAR A\t\"\"\n");
  // The removals are logged by the save, once the file without them took effect.
  EXPECT_EQ(removed_, (std::vector<std::string>{"GONE.AREA", "also.gone"}));
  EXPECT_EQ(LogText(), "");
}

// The counterpart of the sync test: an area without kInSquish keeps its line, and the waiting
// entry in SyncNewAreas is not written.
TEST_F(WriterFixture, MainConfigWithoutSyncKeepsAreasWithoutTosserLine) {
  db_.AddArea(Area("NOT.IN.SQUISH"));
  db_.BuildAreaTable();
  AppendTag(db_.SyncNewAreas, "NEW.ONE", 1);
  EXPECT_EQ(RunMain("EchoArea NOT.IN.SQUISH A\n", false), "EchoArea NOT.IN.SQUISH A\n");
  EXPECT_EQ(LogText(), "");
}

TEST_F(WriterFixture, SquishConfigRebuildsChangedAreasAndCollectsUplinkRequests) {
  // One active link against an old count of two, so rebuilding this line also has to ask for the
  // remaining link 2:50/10 to be unlinked.
  AreaEntry pass = Area("COMP.OS", {}, {A(2, 50, 10)});
  pass.state = kInSquish | kPassthru | kSquishChanged;
  pass.foreignLinkCount = 2;
  db_.AddArea(pass);
  AreaEntry plain = Area("PLAIN", {}, {A(2, 50, 10)});
  plain.state = kInSquish;  // not changed: copied as it is
  db_.AddArea(plain);
  db_.BuildAreaTable();
  const std::string old =
      "; Squish configuration\n"
      "BadArea BAD_MSGS d:\\msg\\bad\n"
      "EchoArea COMP.OS d:\\msg\\compos -0 -$ 2:50/10 2:50/20\r\n"
      "EchoArea PLAIN d:\\msg\\plain 10 20  \n"
      "EchoArea OTHER d:\\msg\\other 10\n";
  // PLAIN has only link 10 in the database, yet its line keeps 20 and its trailing blanks, which
  // shows that it was copied and not rebuilt. OTHER is unknown to the database and is copied too.
  EXPECT_EQ(RunSquish(old),
            "; Squish configuration\n"
            "BadArea BAD_MSGS d:\\msg\\bad\n"
            "EchoArea COMP.OS d:\\msg\\compos -0 -$\t 10\n"
            "EchoArea PLAIN d:\\msg\\plain 10 20  \n"
            "EchoArea OTHER d:\\msg\\other 10\n");
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].address, A(2, 50, 10));
  EXPECT_EQ(changes_[0].tag, "COMP.OS");
  EXPECT_EQ(changes_[0].value, 0);
}

TEST_F(WriterFixture, SquishConfigKeepsEightBitBytesAtTheEndOfAPath) {
  AreaEntry cafe = Area("CAFE", {}, {A(2, 50, 10)});
  cafe.state = kInSquish | kSquishChanged;
  db_.AddArea(cafe);
  db_.BuildAreaTable();
  // Only CR and LF are cut from the end. The byte E9 is negative where char is signed, so a trim
  // that compares plain char values with the blank would take it for a control byte and shorten
  // the path.
  EXPECT_EQ(RunSquish("EchoArea CAFE msg/c\xE9\r\n"), "EchoArea CAFE msg/c\xE9\t 10\n");
}

// A changed area's line is read again as the tosser reads it: the comment behind its links
// gives no link, and the rebuilt line keeps it at its end.
TEST_F(WriterFixture, SquishConfigKeepsTheCommentOfARebuiltLine) {
  ctx_.state.squishConfigRead = true;
  db_.AddOwnAddress(A(2, 5020, 100));
  ParseMainConfig("Address 2:5020/100\nEchoArea SYSOP.450 A\nEchoArea EMPTY A\n", db_, log_);
  const std::string old =
      "EchoArea SYSOP.450 msg/sys -f 2:450/1 101 102 ; regional sysops \r\n"
      "EchoArea EMPTY msg/e 2:450/1;all gone\n";
  ParseSquishConfig(old, ctx_);
  AreaEntry& sysop = *db_.FindArea("SYSOP.450");
  // Links added and cleared after reading make the two lines differ from the old text. The comment
  // must follow the new links of the first area, and the bare tab of the second, which has none
  // left.
  InsertLink(A(2, 450, 103), sysop.activeLinks);
  sysop.state |= kSquishChanged;
  AreaEntry& empty = *db_.FindArea("EMPTY");
  empty.activeLinks.clear();
  empty.state |= kSquishChanged;
  const std::string rebuilt = RunSquish(old);
  EXPECT_EQ(rebuilt,
            "EchoArea SYSOP.450 msg/sys -f\t 450/1 101 102 103 ; regional sysops\n"
            "EchoArea EMPTY msg/e\t ;all gone\n");
  // The same database and old text again, now regenerated: the areas come out in order of their
  // tags, EMPTY first, and each still carries its own comment.
  db_.settings.SortSquish = true;
  EXPECT_EQ(RunSquish(old),
            "EchoArea EMPTY\t\t\t\tmsg/e\t\t\t\t ;all gone\n"
            "EchoArea SYSOP.450\t\t\tmsg/sys\t\t\t-f\t 450/1 101 102 103 ; regional sysops\n");
}

// The links behind a -p are read relative to its address, those in front of it relative to the
// main address; the first is written in full, which the tosser reads the same whatever address
// it completes it from.
TEST_F(WriterFixture, SquishConfigLinksOfALineWithAPrimaryAddress) {
  ctx_.state.squishConfigRead = true;
  ParseMainConfig("EchoArea X A\nEchoArea Z A\nEchoArea S A\n", db_, log_);
  // In Z the links 7 and 8 stand in front of the -p and mean 2:50/7 and 2:50/8. In S the 7 stands
  // behind it and means 3:30/7.
  const std::string old =
      "EchoArea X msg/x -$ -p2:5021/50 2:5020/1 2:5020/200\n"
      "EchoArea Z msg/z 7 8 -p3:30/5\n"
      "EchoArea S msg/s -p3:30/5 7\n";
  ParseSquishConfig(old, ctx_);
  InsertLink(A(2, 5020, 500), db_.FindArea("X")->activeLinks);
  InsertLink(A(3, 30, 9), db_.FindArea("Z")->activeLinks);
  // Now S holds node 7 of both 2:50 and 3:30. Written as a bare 7, the two could not be told
  // apart.
  InsertLink(A(2, 50, 7), db_.FindArea("S")->activeLinks);
  for (AreaEntry& area : db_.areas) area.state |= kSquishChanged;
  // As an option the -p moves in front of all links, so in Z a bare 7 behind it would be read as
  // 3:30/7. The full 2:50/7 prevents that, and the items after it are completed from it as usual.
  const std::string rebuilt =
      "EchoArea X msg/x -$ -p2:5021/50\t 2:5020/1 200 500\n"
      "EchoArea Z msg/z -p3:30/5\t 2:50/7 8 3:30/9\n"
      "EchoArea S msg/s -p3:30/5\t 2:50/7 3:30/7\n";
  EXPECT_EQ(RunSquish(old), rebuilt);
  db_.settings.SortSquish = true;
  EXPECT_EQ(RunSquish(old),
            "EchoArea S\t\t\t\tmsg/s\t\t\t-p3:30/5\t 2:50/7 3:30/7\n"
            "EchoArea X\t\t\t\tmsg/x\t\t\t-$ -p2:5021/50\t 2:5020/1 200 500\n"
            "EchoArea Z\t\t\t\tmsg/z\t\t\t-p3:30/5\t 2:50/7 8 3:30/9\n");
  // Read back, each line gives the same links again.
  AreaDatabase again;
  test::CapturedLog quiet;
  RunState state;
  RunContext ctx{again, quiet.log, clock_, state};
  // The main address has to be the same as in the fixture, or a difference in the links could come
  // from the address and not from the written lines.
  ParseMainConfig("Address 2:50/1\nEchoArea X A\nEchoArea Z A\nEchoArea S A\n", again, quiet.log);
  ParseSquishConfig(rebuilt, ctx);
  for (const char* tag : {"X", "Z", "S"}) {
    EXPECT_EQ(again.FindArea(tag)->activeLinks, db_.FindArea(tag)->activeLinks) << tag;
  }
}

// Every written line stays within the tosser's limits (100 words, 4000 bytes); the lines
// continue one another with the same tag, path and options, and read back as the one area.
TEST_F(WriterFixture, LongLinkListsContinueOnLinesOfTheSameHead) {
  struct Case {
    const char* name;
    // Number of links added to the single link 10 of the old line, so 94 makes 95 in the area.
    int links;
    std::string comment;
    bool sorted;
  } cases[] = {
      {"150 links", 150, "", false},
      {"1000 links in several zones", 1000, "", false},
      {"a long comment leaves less room on the first line", 300, "; " + std::string(3900, 'c'),
       false},
      {"regenerated", 1000, "; hub", true},
      {"fits on one line", 94, "; hub", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaDatabase db;
    test::CapturedLog quiet;
    RunState state;
    RunContext ctx{db, quiet.log, clock_, state};
    ParseMainConfig("Address 2:50/1\nEchoArea HUB A\nEchoArea NEXT A\n", db, quiet.log);
    db.settings.SortSquish = c.sorted;
    std::string old = "EchoArea HUB msg/hub -0 -$ 10" + (c.comment.empty() ? "" : " " + c.comment) +
                      "\nEchoArea NEXT msg/next 5\n";
    ParseSquishConfig(old, ctx);
    AreaEntry& hub = *db.FindArea("HUB");
    // The node number 10000 + i is different for every link, so none is a duplicate and the area
    // ends up with exactly links + 1. Zone, net and point change from one to the next, which gives
    // items of different lengths.
    for (int i = 0; i < c.links; ++i) {
      InsertLink(NetAddress{static_cast<std::int16_t>(1 + i % 4), static_cast<std::int16_t>(i % 7),
                            static_cast<std::int16_t>(10000 + i), static_cast<std::int16_t>(i % 3)},
                 hub.activeLinks);
    }
    hub.state |= kSquishChanged;
    // Writes with the database of this case, whatever text it is given. It can therefore run on
    // the old file and later on its own output.
    auto rewrite = [&](const std::string& text) {
      std::FILE* in = StreamWith(text);
      std::FILE* out = std::tmpfile();
      std::vector<UplinkChange> changes;
      EXPECT_EQ(WriteSquishConfig(in, out, ctx, changes), 0);
      std::string written = StreamText(out);
      std::fclose(in);
      std::fclose(out);
      return written;
    };
    const std::string once = rewrite(old);
    size_t hubLines = 0;
    // Relies on every written line ending in a line feed, the last one too; find would otherwise
    // return npos and the next start would be wrong.
    for (size_t start = 0; start < once.size();) {
      const size_t end = once.find('\n', start);
      const std::string line = once.substr(start, end - start);
      start = end + 1;
      // The line feed counts towards the byte limit, and substr left it out, hence the 1 added
      // here.
      EXPECT_LE(line.size() + 1, kSquishLineBytes);
      if (line.rfind("EchoArea HUB", 0) != 0) continue;
      ++hubLines;
      size_t words = 0;
      std::string word;
      const std::string_view read = SquishLineWords(line);
      for (size_t pos = NextWord(read, 0, word); !word.empty(); pos = NextWord(read, pos, word)) {
        ++words;
      }
      EXPECT_LE(words, static_cast<size_t>(kSquishLineWords));
      if (!c.comment.empty()) {
        // A comment has to appear on the first line of the area and on no other, or reading and
        // writing again would multiply it.
        EXPECT_EQ(line.find(c.comment) != std::string::npos, hubLines == 1);
      }
    }
    // The five words are EchoArea, the tag, the path and two options, which leaves 95 of 100 for
    // links. So 94 added links just fit on one line with the old one, while 150 make 151 and have
    // to continue.
    EXPECT_EQ(hubLines > 1, c.links + 1 > kSquishLineWords - 5);  // the old link and five words
    // Read back, the lines give the one area with every link; written again, the same file.
    AreaDatabase again;
    RunContext againCtx{again, quiet.log, clock_, state};
    ParseMainConfig("Address 2:50/1\nEchoArea HUB A\nEchoArea NEXT A\n", again, quiet.log);
    ParseSquishConfig(once, againCtx);
    EXPECT_EQ(again.FindArea("HUB")->activeLinks, hub.activeLinks);
    EXPECT_EQ(again.FindArea("HUB")->squishOptions, "-0 -$");
    // Writing its own output again must change nothing: the continuation lines are replaced by the
    // new ones and not kept beside them.
    EXPECT_EQ(rewrite(once), once);
  }
}

// Of an area's old lines, those that continued the first (same path and options, no comment)
// give way to the lines written now; others stay, without links.
TEST_F(WriterFixture, SquishConfigLinesOfOneAreaAreWrittenAnew) {
  ctx_.state.squishConfigRead = true;
  ParseMainConfig("EchoArea HUB A\n", db_, log_);
  // The third line has the head of the first and disappears. The fourth has that head too but
  // stays for its note, and the fifth stays because its path differs. The links of all four HUB
  // lines, less the removed 11, move to the first.
  const std::string old =
      "EchoArea HUB msg/hub -0 10 11\n"
      "EchoArea NEXT msg/next 5\n"
      "EchoArea HUB msg/hub -0 12\n"
      "EchoArea HUB msg/hub -0 13 ; a note\n"
      "EchoArea HUB msg/other -0 14\n";
  ParseSquishConfig(old, ctx_);
  AreaEntry& hub = *db_.FindArea("HUB");
  RemoveLink(A(2, 50, 11), hub.activeLinks);
  hub.state |= kSquishChanged;
  EXPECT_EQ(RunSquish(old),
            "EchoArea HUB msg/hub -0\t 10 12 13 14\n"
            "EchoArea NEXT msg/next 5\n"
            "EchoArea HUB msg/hub -0\t ; a note\n"
            "EchoArea HUB msg/other -0\t\n");
}

// With SortSquish only the tosser configuration itself is regenerated; an included file keeps
// its areas, rebuilt line by line, and an area's lines outside its own file lose their links.
TEST_F(WriterFixture, SortedSquishConfigLeavesTheAreasOfIncludedFilesThere) {
  db_.settings.SortSquish = true;
  AreaEntry own = Area("OWN", {}, {A(2, 50, 10)});
  own.squishPath = "p";
  own.squishOptions = "";
  own.state = kInSquish | kSquishChanged;
  own.squishFile = 0;
  db_.AddArea(own);
  AreaEntry included = Area("INC", {}, {A(2, 50, 20), A(2, 50, 21)});
  included.squishPath = "q";
  included.squishOptions = "";
  included.state = kInSquish | kSquishChanged;
  // File number 1 stands for the included file and 0, as for OWN, for the configuration itself.
  // The last argument of WriteSquishConfig below selects the file being written in the same way.
  included.squishFile = 1;
  db_.AddArea(included);
  db_.BuildAreaTable();
  // The INC line in this file loses its link 21 without harm, since the included file, written
  // next, lists both 20 and 21.
  EXPECT_EQ(RunSquish("EchoArea OWN p 11\nEchoArea INC q 21\nInclude inc.cfg\n"),
            "Include inc.cfg\n"
            "EchoArea OWN\t\t\t\tp\t\t\t\t 10\n"
            "EchoArea INC q\t\n");
  std::FILE* in = StreamWith("; included\nEchoArea INC q 20\n");
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(WriteSquishConfig(in, out, ctx_, changes_, 1), 0);
  EXPECT_EQ(StreamText(out), "; included\nEchoArea INC q\t 20 21\n");
  std::fclose(in);
  std::fclose(out);
}

// The links of an area with two lines were read from both: they are written on the first
// alone, so that reading the file back gives each link once, not once per line.
TEST_F(WriterFixture, SquishConfigAreaWithTwoLinesKeepsItsLinksOnTheFirstAndAsksOnce) {
  // With an old count of 1 and two active links the feed 2:50/10 has to be linked. Two lines of
  // the area pass through the writer, yet only one request may come out.
  AreaEntry pass = Area("COMP.OS", {}, {A(2, 50, 10), A(2, 50, 30)});
  pass.state = kInSquish | kPassthru | kSquishChanged;
  pass.foreignLinkCount = 1;
  pass.feedAddress = A(2, 50, 10);
  db_.AddArea(pass);
  db_.BuildAreaTable();
  EXPECT_EQ(RunSquish("EchoArea COMP.OS p -0 10\nEchoArea COMP.OS q -0 20\n"),
            "EchoArea COMP.OS p -0\t 10 30\n"
            "EchoArea COMP.OS q -0\t\n");
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].address, A(2, 50, 10));
  EXPECT_EQ(changes_[0].value, 1);
}

TEST_F(WriterFixture, SortedSquishConfigRegeneratesEveryArea) {
  db_.settings.SortSquish = true;
  db_.settings.SortByGroup = true;
  // Without a path the entry never gets kInSquish, which is how NO.LINE stays out of the
  // regenerated block.
  auto add = [&](const std::string& tag, char group, const char* path, LinkList active) {
    AreaEntry area = Area(tag, {}, std::move(active));
    area.group = GroupSet{1} << LetterBit(group);
    if (path != nullptr) {
      area.squishPath = path;
      area.squishOptions = "-$";
      area.state = kInSquish;
    }
    db_.AddArea(area);
  };
  add("B.AREA", 'B', "b", {A(2, 50, 10)});
  add("A.AREA", 'A', "a", {});
  add("ODD.GROUP", '[', "odd", {A(2, 50, 20)});  // outside the iteration chain
  add("NO.LINE", 'A', nullptr, {A(2, 50, 30)});  // has no tosser line
  db_.BuildAreaTable();
  const std::string old =
      "; head\n"
      "EchoArea B.AREA b -$ 10\n"
      "EchoArea FOREIGN.ONE f 10\n"
      "NetFile out\n"
      "EchoArea a.area a -$\n"
      "EchoArea FOREIGN.TWO g -0 20\n"
      "EchoArea ODD.GROUP odd -$ 20\n";
  // Other lines come first in their old order, then the known areas by group, then lines of
  // unknown areas, copied without padding. The tag is spelled as in the database, so a.area
  // returns as A.AREA. ODD.GROUP has group bit 26, beyond the letters A to Z, and must not get
  // lost.
  EXPECT_EQ(RunSquish(old),
            "; head\n"
            "NetFile out\n"
            "EchoArea A.AREA\t\t\t\ta\t\t\t-$\t\n"
            "EchoArea B.AREA\t\t\t\tb\t\t\t-$\t 10\n"
            "EchoArea ODD.GROUP\t\t\todd\t\t\t-$\t 20\n"
            "EchoArea FOREIGN.ONE f 10\n"
            "EchoArea FOREIGN.TWO g -0 20\n");
}

TEST_F(WriterFixture, SortedSquishConfigChecksEveryPassThroughArea) {
  db_.settings.SortSquish = true;
  AreaEntry pass = Area("COMP.OS", {}, {A(2, 50, 10)});
  pass.squishPath = "p";
  pass.squishOptions = "-0";
  pass.state = kInSquish | kPassthru;  // not marked: the regenerated block holds every area
  // Two links before and one now, so the regenerated line drops 20 and a request with value 0 is
  // expected although the area does not carry kSquishChanged.
  pass.foreignLinkCount = 2;
  db_.AddArea(pass);
  db_.BuildAreaTable();
  EXPECT_EQ(RunSquish("EchoArea COMP.OS p -0 10 20\n"), "EchoArea COMP.OS\t\t\tp\t\t\t-0\t 10\n");
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].value, 0);
}

}  // namespace
}  // namespace tolm
