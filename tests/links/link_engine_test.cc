// The link engine: result words and lines, link-list changes and their marks, unknown tags
// at the uplinks, and the work file.
#include "links/link_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::ReadFile;
using test::ScopedChdir;
using test::TempDir;
using test::WriteFile;

using Captured = test::CapturedStream;

// Zone is fixed at 2, so addresses in these tests differ only by net, node and point. Addr(50, 99)
// is printed as 2:50/99.0 in the result lines.
NetAddress Addr(std::int16_t net, std::int16_t node, std::int16_t point = 0) {
  return NetAddress{2, net, node, point};
}

// Each group is one bit, so a set is an OR of them: a node with A and B holds 3, and the mask B
// and C is 6.
constexpr GroupSet kGroupA = 1u << 0;
constexpr GroupSet kGroupB = 1u << 1;
constexpr GroupSet kGroupC = 1u << 2;

// Node 2:50/10 may use groups A and B; the areas lie in A, B and C. LongestTag is 16.
class EngineTest : public testing::Test {
 protected:
  // ctx_ is built before the body fills db_, and tests change db_.settings later still. The engine
  // sees those changes because the context works on this same database, not on a snapshot of it.
  EngineTest() : log_(out_.file(), err_.file()), ctx_{db_, log_, clock_, state_} {
    db_.AddOwnAddress(Addr(50, 1));
    // Group C is left out of the node's set on purpose. LOCAL.C, the only area in C, is therefore
    // the one the tests use for refusals.
    db_.AddNode(NodeEntry{kNode, "secret", kGroupA | kGroupB, 0, std::nullopt});
    db_.AddNode(NodeEntry{Addr(50, 20), "other", kGroupA, 0, std::nullopt});
    AddArea("COMP.OS", kGroupA);
    AddArea("ECHO.B", kGroupB);
    AddArea("LOCAL.C", kGroupC);
    AddArea("LONGEST.AREA.TAG", kGroupA);
    // The table is built once all areas are in. A test that changes the sort setting has to build
    // it again.
    db_.BuildAreaTable();
    db_.settings.RequestLog = dir_.File("tolm-req.log");
  }

  // The area starts with no links and no state bits, so it also lacks kInSquish. Tests that need a
  // tosser line set that bit themselves.
  void AddArea(const char* tag, GroupSet group) {
    AreaEntry area;
    area.tag = tag;
    area.group = group;
    db_.AddArea(std::move(area));
  }

  // FindArea's result is dereferenced unchecked, so pass only tags added in the constructor. Case
  // does not matter: "comp.os" finds COMP.OS.
  AreaEntry& Area(const char* tag) { return *db_.FindArea(tag); }

  // Runs LinkByTags for one node with the given requests into a stream; returns its text.
  std::string LinkTags(const NetAddress& node, const TagList& tags) {
    // A fresh stream for each call means the returned text holds this call's lines alone, while
    // queue_ and db_ keep what earlier calls in the same test added.
    Captured result;
    LinkByTags(ctx_, queue_, "", node, tags, result.file());
    return result.Text();
  }

  const NetAddress kNode = Addr(50, 10);
  TempDir dir_;
  // Members are initialised in declaration order, so both streams must stay above log_, which
  // takes their files, and db_, log_, clock_ and state_ must stay above ctx_.
  Captured out_;
  Captured err_;
  AreaDatabase db_;
  Log log_;
  // The month counts from zero: this is 5 January 1995, 14:03:07, and the queue writes it as
  // 05-Jan-95@14:03:07.
  FixedClock clock_{LocalTime{1995, 0, 5, 14, 3, 7}};
  RunState state_;
  RunContext ctx_;
  UplinkQueue queue_;
};

TEST_F(EngineTest, ResultWordsAndFill) {
  const char* expected[] = {"Linked",           "Unlinked",    "Passive", "Blocked",
                            "Already linked",   "Already unlinked", "Link denied", "Unknown"};
  // The loop casts 0 to 7 to LinkResult, so the expected words must stand in the order of the
  // enumerators.
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(LinkResultWord(static_cast<LinkResult>(i)), expected[i]);
    // The view holds the whole word and nothing behind it.
    EXPECT_EQ(LinkResultText(static_cast<LinkResult>(i)), std::string_view(expected[i]));
  }
  // The result word starts at the same column for tags up to the longest. With LongestTag 16, a
  // tag of n characters gets 15 - n dots between two pairs of spaces: 14 characters give one dot,
  // 13 give two. The 16-character tag gets three spaces, and so does a longer one, which pushes
  // its word to the right.
  EXPECT_EQ(ResultLine(db_, "LONGEST.AREA.TAG", "Linked"), "LONGEST.AREA.TAG   Linked");
  EXPECT_EQ(ResultLine(db_, "LONGEST.AREA.T", "Linked"), "LONGEST.AREA.T  .  Linked");
  EXPECT_EQ(ResultLine(db_, "LONGEST.AREA.", "Linked"), "LONGEST.AREA.  ..  Linked");
  EXPECT_EQ(ResultLine(db_, "LONGER.THAN.THE.LONGEST", "Unknown"),
            "LONGER.THAN.THE.LONGEST   Unknown");
  // A zero byte ends the tag and the text as in a C string; the filler counts the whole tag.
  EXPECT_EQ(ResultLine(db_, std::string_view("LONGEST\0AREA.T", 14), std::string_view("Ok\0x", 4)),
            "LONGEST  .  Ok");
}

TEST_F(EngineTest, LinkByTagsOnKnownAreas) {
  // The values are bits, so Both is Active | PassiveList and the checks below can test each list
  // with a single AND.
  enum Where { None = 0, Active = 1, PassiveList = 2, Both = 3 };
  struct Case {
    const char* tag;
    int value;
    Where before;
    const char* line;
    Where after;
    std::uint32_t marks;
  } cases[] = {
      {"comp.os", 1, None, "comp.os  ........  Linked", Active, kSquishChanged},
      {"COMP.OS", 1, Active, "COMP.OS  ........  Already linked", Active, 0},
      {"COMP.OS", 1, PassiveList, "COMP.OS  ........  Linked", Both, kSquishChanged},
      {"COMP.OS", 0, Active, "COMP.OS  ........  Unlinked", None, kSquishChanged},
      {"Comp.Os", 0, None, "Comp.Os  ........  Already unlinked", None, 0},
      {"COMP.OS", 0, PassiveList, "COMP.OS  ........  Already unlinked", PassiveList, 0},
      {"LOCAL.C", 1, None, "LOCAL.C  ........  Link denied", None, 0},
      {"LOCAL.C", 0, Active, "LOCAL.C  ........  Link denied", Active, 0},
      {"LONGEST.AREA.TAG", 1, None, "LONGEST.AREA.TAG   Linked", Active, kSquishChanged},
  };
  // Read the cases with the passive list in mind: a request by tag works on the active list only.
  // Linking a passive node leaves it in both lists, and unlinking it answers "Already unlinked"
  // and keeps the passive link.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AreaEntry& area = Area(c.tag);
    // Nodes 5 and 30 surround kNode, which is node 10, so a new link has to go into the middle.
    // Appending it would fail the is_sorted check below.
    area.activeLinks = {Addr(50, 5), Addr(50, 30)};
    area.passiveLinks = {Addr(50, 5)};
    // The state is cleared so that the marks compared at the end come from this request alone; the
    // cases share the same areas.
    area.state = 0;
    if (c.before & Active) InsertLink(kNode, area.activeLinks);
    if (c.before & PassiveList) InsertLink(kNode, area.passiveLinks);

    // The answer repeats the tag as the requester typed it ("comp.os"), not as the area spells it.
    EXPECT_EQ(LinkTags(kNode, {TagItem{c.tag, c.value}}), std::string(c.line) + "\n");
    EXPECT_EQ(FindLink(kNode, area.activeLinks) != nullptr, (c.after & Active) != 0);
    EXPECT_EQ(FindLink(kNode, area.passiveLinks) != nullptr, (c.after & PassiveList) != 0);
    EXPECT_TRUE(std::is_sorted(area.activeLinks.begin(), area.activeLinks.end(), AddressLess()));
    // Refused and repeated requests must leave no mark, since a mark says that a configuration has
    // changed.
    EXPECT_EQ(area.state, c.marks);
  }
  // A tag that names a known area is settled here, even when the answer is "Link denied", and is
  // never passed on to an uplink.
  EXPECT_TRUE(queue_.entries.empty());
  EXPECT_TRUE(db_.UplinkRequests.empty());
}

TEST_F(EngineTest, LinesGivenAStreamAreLoggedToo) {
  std::string text = LinkTags(kNode, {TagItem{"COMP.OS", 1}, TagItem{"ECHO.B", 1}});
  EXPECT_EQ(text, "COMP.OS  ........  Linked\nECHO.B  .........  Linked\n");
  // Giving a stream does not replace logging: the same lines also reach the error stream, prefixed
  // with " + ", and standard output stays empty.
  EXPECT_EQ(err_.Text(), " + COMP.OS  ........  Linked\n + ECHO.B  .........  Linked\n");
  EXPECT_EQ(out_.Text(), "");
}

TEST_F(EngineTest, UnknownTagsGoToTheUplinkThatCarriesThem) {
  std::string list = dir_.File("uplink.lst");
  WriteFile(list, "FOO.BAR\n");
  // The leading "!" makes the rest a file of tags to search, which is why the log names the list
  // for FOO.BAR. The entry below is matched against the tag itself, and "OTHER." covers OTHER.Y.
  db_.uplinks.push_back(UplinkEntry{"!" + list, Addr(50, 99)});
  db_.uplinks.push_back(UplinkEntry{"OTHER.", Addr(50, 98)});

  // The five requests cover a new tag, the same tag in another case, a tag no uplink covers, an
  // unlink and a second uplink. OTHER.X has value 0, so it is "Unknown" although "OTHER." would
  // cover it: only link requests are forwarded.
  std::string text = LinkTags(kNode, {TagItem{"FOO.BAR", 1}, TagItem{"foo.bar", 1},
                                      TagItem{"NOWHERE", 1}, TagItem{"OTHER.X", 0},
                                      TagItem{"OTHER.Y", 1}});
  EXPECT_EQ(text,
            "FOO.BAR  ........  Requested from 2:50/99.0\n"
            "foo.bar  ........  Request exist at 2:50/99.0\n"
            "NOWHERE  ........  Unknown\n"
            "OTHER.X  ........  Unknown\n"
            "OTHER.Y  ........  Requested from 2:50/98.0\n");
  EXPECT_EQ(err_.Text(),
            " * Uplink of FOO.BAR found in " + list + "\n" +
                " + FOO.BAR  ........  Requested from 2:50/99.0\n"
                " * Uplink of foo.bar found in " + list + "\n" +
                " + foo.bar  ........  Request exist at 2:50/99.0\n"
                " + NOWHERE  ........  Unknown\n"
                " + OTHER.X  ........  Unknown\n"
                " + OTHER.Y  ........  Requested from 2:50/98.0\n");

  // A second node asking for the same area is queued too.
  EXPECT_EQ(LinkTags(Addr(50, 20), {TagItem{"Foo.Bar", 1}}),
            "Foo.Bar  ........  Requested from 2:50/99.0\n");

  // There is one request per uplink, in the order in which the uplinks were first needed.
  ASSERT_EQ(db_.UplinkRequests.size(), 2u);
  EXPECT_EQ(db_.UplinkRequests[0].address, Addr(50, 99));
  // Each tag once: a tag queued at the uplink was asked of it already.
  ASSERT_EQ(db_.UplinkRequests[0].tags.size(), 1u);
  // The first spelling is kept; neither "foo.bar" nor "Foo.Bar" adds a second tag.
  EXPECT_EQ(db_.UplinkRequests[0].tags[0].text, "FOO.BAR");
  EXPECT_EQ(db_.UplinkRequests[0].tags[0].value, 1);
  EXPECT_EQ(db_.UplinkRequests[1].address, Addr(50, 98));
  ASSERT_EQ(db_.UplinkRequests[1].tags.size(), 1u);
  EXPECT_EQ(db_.UplinkRequests[1].tags[0].text, "OTHER.Y");

  // The queue counts requesters as well as tags: kNode with FOO.BAR, kNode with OTHER.Y, then node
  // 20 with Foo.Bar. That makes three entries for two tags asked, because kNode's own repeat adds
  // none.
  ASSERT_EQ(queue_.entries.size(), 3u);
  EXPECT_TRUE(queue_.QueueChanged);
  EXPECT_EQ(queue_.entries[0].tag, "FOO.BAR");
  EXPECT_EQ(queue_.entries[0].uplink, Addr(50, 99));
  EXPECT_EQ(queue_.entries[0].date, "05-Jan-95@14:03:07");
  EXPECT_EQ(queue_.entries[2].requester, Addr(50, 20));

  // The request log gets each new request once it went out; the engine only notes it.
  EXPECT_FALSE(test::FileExists(db_.settings.RequestLog));
  ASSERT_EQ(db_.RequestLogTags.size(), 2u);
  EXPECT_EQ(db_.RequestLogTags[0].address, Addr(50, 99));
  ASSERT_EQ(db_.RequestLogTags[0].tags.size(), 1u);
  EXPECT_EQ(db_.RequestLogTags[0].tags[0].text, "FOO.BAR");
  EXPECT_EQ(db_.RequestLogTags[1].address, Addr(50, 98));
}

TEST_F(EngineTest, UnfitTagsAreUnknownAndGoNowhere) {
  // This uplink takes every tag, so an "Unknown" below comes from the tag itself and not from the
  // lack of an uplink.
  db_.uplinks.push_back(UplinkEntry{"*", Addr(50, 99)});
  struct Case {
    std::string tag;
    std::string line;
  } cases[] = {
      {"", "  ...............  Unknown"},
      {"A\"B", "A\"B  ............  Unknown"},
      // Control bytes are shown as '?': the line may go into a receipt or to the console.
      {"A\tB", "A?B  ............  Unknown"},
      {"AB\x01", "AB?  ............  Unknown"},
      {"AB\x7f", "AB?  ............  Unknown"},
      // Compared as a zero-terminated text it would equal COMP.OS.
      {std::string("COMP.OS\0X", 9), "COMP.OS  ......  Unknown"},
      // Longer than a tosser word: the writer would break its request line in two.
      {std::string(64, 'N'), std::string(64, 'N') + "   Unknown"},
      {std::string(2046, 'N') + "-%ALL", std::string(2046, 'N') + "-%ALL   Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The dots still count the whole tag: "A\tB" has 3 characters and gets 12, and "COMP.OS\0X"
    // has 9 and gets 6, although only 7 are shown. Overlong tags are printed uncut.
    EXPECT_EQ(LinkTags(kNode, {TagItem{c.tag, 1}}), c.line + "\n");
  }
  EXPECT_TRUE(queue_.entries.empty());
  EXPECT_FALSE(queue_.QueueChanged);
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_FALSE(platform::PathExists(db_.settings.RequestLog));
  // The tag with the embedded zero byte must not have linked the node to COMP.OS.
  EXPECT_TRUE(Area("COMP.OS").activeLinks.empty());
}

TEST_F(EngineTest, MissingRequestLogOnlyLosesItsLine) {
  db_.uplinks.push_back(UplinkEntry{"*", Addr(50, 99)});
  // The directory does not exist. The engine does not open the request log itself, so the request
  // is still queued and no failure is printed.
  db_.settings.RequestLog = dir_.File("no/such/dir/tolm-req.log");
  EXPECT_EQ(LinkTags(kNode, {TagItem{"NEW.AREA", 1}}),
            "NEW.AREA  .......  Requested from 2:50/99.0\n");
  EXPECT_EQ(queue_.entries.size(), 1u);
  EXPECT_EQ(err_.Text(), " + NEW.AREA  .......  Requested from 2:50/99.0\n");
}

TEST_F(EngineTest, LinkGroupsLinksOnlyWhatIsMissing) {
  // An area that is already linked gives neither a line nor a mark here, while LinkByTags would
  // answer "Already linked".
  Area("COMP.OS").activeLinks = {kNode};
  Captured result;
  LinkGroups(ctx_, "", kNode, true, kAllGroups, result.file());
  EXPECT_EQ(result.Text(),
            "ECHO.B  .........  Linked\n"
            "LONGEST.AREA.TAG   Linked\n");
  EXPECT_EQ(Area("COMP.OS").state, 0u);
  EXPECT_EQ(Area("ECHO.B").state, kSquishChanged);
  // LOCAL.C is skipped without a "Link denied" line, even with kAllGroups: a group command passes
  // over areas the node may not use.
  EXPECT_EQ(Area("LOCAL.C").activeLinks, LinkList{});
  EXPECT_EQ(err_.Text(), " + ECHO.B  .........  Linked\n + LONGEST.AREA.TAG   Linked\n");

  Captured again;
  LinkGroups(ctx_, "", kNode, true, kAllGroups, again.file());
  EXPECT_EQ(again.Text(), "");
}

TEST_F(EngineTest, LinkGroupsHonoursTheMask) {
  Captured result;
  // The mask and the node's own groups are combined: B and C (6) with A and B (3) leaves B (2), so
  // ECHO.B is the only area touched.
  LinkGroups(ctx_, "", kNode, true, kGroupB | kGroupC, result.file());
  EXPECT_EQ(result.Text(), "ECHO.B  .........  Linked\n");
}

// Unlike an unlink by tag, the group form also removes passive links. An area with the node in
// both lists still gets a single line.
TEST_F(EngineTest, UnlinkGroupsRemovesActiveAndPassiveLinks) {
  Area("COMP.OS").activeLinks = {kNode};
  Area("ECHO.B").passiveLinks = {Addr(50, 5), kNode};
  Area("LONGEST.AREA.TAG").activeLinks = {kNode, Addr(50, 20)};
  Area("LONGEST.AREA.TAG").passiveLinks = {kNode};
  Area("LOCAL.C").activeLinks = {kNode};
  Captured result;
  LinkGroups(ctx_, "", kNode, false, kAllGroups, result.file());
  EXPECT_EQ(result.Text(),
            "COMP.OS  ........  Unlinked\n"
            "ECHO.B  .........  Unlinked\n"
            "LONGEST.AREA.TAG   Unlinked\n");
  // The mark tells which list changed: kSquishChanged for an active link, kConfigChanged for a
  // passive one, and both for LONGEST.AREA.TAG, which lost one of each.
  EXPECT_EQ(Area("COMP.OS").state, kSquishChanged);
  EXPECT_EQ(Area("ECHO.B").state, kConfigChanged);
  EXPECT_EQ(Area("ECHO.B").passiveLinks, LinkList{Addr(50, 5)});
  EXPECT_EQ(Area("LONGEST.AREA.TAG").state, kSquishChanged | kConfigChanged);
  EXPECT_EQ(Area("LONGEST.AREA.TAG").activeLinks, LinkList{Addr(50, 20)});
  EXPECT_EQ(Area("LOCAL.C").activeLinks, LinkList{kNode});
}

TEST_F(EngineTest, PassivateThenReactivateRestoresSortedPlace) {
  log_.Open(dir_.File("tolm.log"));
  Area("COMP.OS").activeLinks = {Addr(50, 5), kNode, Addr(50, 20)};
  // Reactivation further down requires kInSquish; without it the node would stay passive.
  Area("COMP.OS").state = kInSquish;
  Captured passivated;
  SetGroupsActive(ctx_, "", kNode, false, kAllGroups, passivated.file());
  EXPECT_EQ(passivated.Text(), "COMP.OS  ........  Passive\n");
  EXPECT_EQ(Area("COMP.OS").activeLinks, (LinkList{Addr(50, 5), Addr(50, 20)}));
  EXPECT_EQ(Area("COMP.OS").passiveLinks, LinkList{kNode});
  // Moving a link between the lists changes both, so both marks are set, and kInSquish is kept
  // beside them.
  EXPECT_EQ(Area("COMP.OS").state, kInSquish | kSquishChanged | kConfigChanged);

  // The marks are dropped, so those checked after the reactivation are its own.
  Area("COMP.OS").state = kInSquish;
  Captured reactivated;
  SetGroupsActive(ctx_, "", kNode, true, kAllGroups, reactivated.file());
  EXPECT_EQ(reactivated.Text(), "COMP.OS  ........  Linked\n");
  // The node returns between 5 and 20, not at the end of the list.
  EXPECT_EQ(Area("COMP.OS").activeLinks, (LinkList{Addr(50, 5), kNode, Addr(50, 20)}));
  EXPECT_EQ(Area("COMP.OS").passiveLinks, LinkList{});
  EXPECT_EQ(Area("COMP.OS").state, kInSquish | kSquishChanged | kConfigChanged);

  // Logged at level 1 even with a stream given: the log file has them, the console not.
  log_.Close();
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")),
            " + COMP.OS  ........  Passive\n + COMP.OS  ........  Linked\n");
  EXPECT_EQ(err_.Text(), "");
}

TEST_F(EngineTest, SetGroupsActiveWithLinksInBothLists) {
  Area("COMP.OS").activeLinks = {kNode};
  Area("COMP.OS").passiveLinks = {kNode};
  Area("COMP.OS").state = kInSquish;
  Area("ECHO.B").activeLinks = {kNode};
  Area("ECHO.B").passiveLinks = {kNode};
  Captured reactivated;
  SetGroupsActive(ctx_, "", kNode, true, kGroupA, reactivated.file());
  EXPECT_EQ(reactivated.Text(), "COMP.OS  ........  Linked\n");
  EXPECT_EQ(Area("COMP.OS").activeLinks, LinkList{kNode});
  EXPECT_EQ(Area("COMP.OS").passiveLinks, LinkList{});
  // The node was active already, so only the passive list changed and kSquishChanged must not
  // appear.
  EXPECT_EQ(Area("COMP.OS").state, kInSquish | kConfigChanged);

  Captured passivated;
  SetGroupsActive(ctx_, "", kNode, false, kGroupB, passivated.file());
  EXPECT_EQ(passivated.Text(), "ECHO.B  .........  Passive\n");
  EXPECT_EQ(Area("ECHO.B").passiveLinks, LinkList{kNode});
  // This is the mirror case: the passive link existed, so only the active list changed and no
  // second passive entry is added. The area has no kInSquish, which passivation does not need.
  EXPECT_EQ(Area("ECHO.B").state, kSquishChanged);

  Captured nothing;
  SetGroupsActive(ctx_, "", kNode, false, kGroupC, nothing.file());
  EXPECT_EQ(nothing.Text(), "");
}

// An area without a tosser line has nowhere to keep an active link: reactivating it there
// would drop the node's passive link from the main file and keep it nowhere.
TEST_F(EngineTest, ReactivationNeedsTheAreasTosserLine) {
  Area("COMP.OS").passiveLinks = {kNode};
  Area("LONGEST.AREA.TAG").passiveLinks = {kNode};
  // Both areas are in group A with the same passive link. This bit is the only difference, and it
  // decides which of them is reactivated.
  Area("LONGEST.AREA.TAG").state = kInSquish;
  Captured reactivated;
  SetGroupsActive(ctx_, "", kNode, true, kGroupA, reactivated.file());
  EXPECT_EQ(reactivated.Text(), "LONGEST.AREA.TAG   Linked\n");
  EXPECT_EQ(Area("COMP.OS").passiveLinks, LinkList{kNode});
  EXPECT_EQ(Area("COMP.OS").activeLinks, LinkList{});
  EXPECT_EQ(Area("COMP.OS").state, 0u);
  EXPECT_EQ(Area("LONGEST.AREA.TAG").activeLinks, LinkList{kNode});
}

// Matches are answered in the order of the node's area list, which SortByGroup puts by group,
// and each change is known to the reports that follow in the same run.
TEST_F(EngineTest, PatternMatchesFollowTheAreaOrder) {
  db_.settings.Patterns = true;
  db_.settings.SortByGroup = true;
  // The constructor built the table before SortByGroup was set, so the new order needs a rebuild.
  db_.BuildAreaTable();
  // LOCAL.C matches "*o*" too but lies in group C, and a pattern passes over it silently where its
  // exact tag would be denied. ECHO.B comes last because group B sorts after A.
  EXPECT_EQ(LinkTags(kNode, {TagItem{"*o*", 1}}),
            "COMP.OS  ........  Linked\n"
            "LONGEST.AREA.TAG   Linked\n"
            "ECHO.B  .........  Linked\n");
  EXPECT_EQ(err_.Text(),
            " + COMP.OS  ........  Linked\n"
            " + LONGEST.AREA.TAG   Linked\n"
            " + ECHO.B  .........  Linked\n");
  EXPECT_EQ(db_.AreasLinkingInOrder(kNode),
            (std::vector<AreaEntry*>{&Area("COMP.OS"), &Area("LONGEST.AREA.TAG"),
                                     &Area("ECHO.B")}));
  EXPECT_EQ(Area("ECHO.B").state, kSquishChanged);
  EXPECT_EQ(Area("LOCAL.C").activeLinks, LinkList{});
  EXPECT_TRUE(queue_.entries.empty());
  EXPECT_TRUE(db_.UplinkRequests.empty());
}

TEST_F(EngineTest, WithoutAStreamLinesGoToTheResponseFile) {
  // response.tmp is created in the current directory, so the test moves into its temporary one
  // first.
  ScopedChdir chdir(dir_.path());
  log_.Open("tolm.log");
  LinkByTags(ctx_, queue_, "", kNode, {TagItem{"COMP.OS", 1}}, nullptr);
  EXPECT_EQ(ReadFile("response.tmp"), "COMP.OS  ........  Linked\n");
  LinkGroups(ctx_, "", kNode, true, kGroupB, nullptr);
  // Each call starts the file anew: the COMP.OS line of the call before is gone. A caller must use
  // the file before making the next call.
  EXPECT_EQ(ReadFile("response.tmp"), "ECHO.B  .........  Linked\n");
  SetGroupsActive(ctx_, "", kNode, false, kAllGroups, nullptr);
  EXPECT_EQ(ReadFile("response.tmp"),
            "COMP.OS  ........  Passive\n"
            "ECHO.B  .........  Passive\n");
  log_.Close();
  // Only the passivation lines are logged: the others were not given a stream.
  EXPECT_EQ(ReadFile("tolm.log"),
            " + COMP.OS  ........  Passive\n + ECHO.B  .........  Passive\n");
  EXPECT_EQ(err_.Text(), "");
}

TEST_F(EngineTest, ResponseFileThatCannotBeCreatedChangesNothing) {
  ScopedChdir chdir(dir_.path());
  // A file inside response.tmp makes that name a directory, so creating a file of that name fails.
  WriteFile("response.tmp/blocker", "");
  log_.Open("tolm.log");
  Area("COMP.OS").activeLinks = {kNode};
  LinkByTags(ctx_, queue_, "", kNode, {TagItem{"ECHO.B", 1}}, nullptr);
  EXPECT_EQ(err_.Text(), "");  // level 1
  LinkGroups(ctx_, "", kNode, true, kAllGroups, nullptr);
  SetGroupsActive(ctx_, "", kNode, false, kAllGroups, nullptr);
  // Only LinkGroups and SetGroupsActive report the failure on the error stream. LinkByTags reports
  // it at level 1, which reaches the log file alone, hence two lines here and three there.
  EXPECT_EQ(err_.Text(), "fail(create) response.tmp\nfail(create) response.tmp\n");
  log_.Close();
  EXPECT_EQ(ReadFile("tolm.log"),
            "fail(create) response.tmp\nfail(create) response.tmp\nfail(create) response.tmp\n");
  // The file is opened before any link is touched. Otherwise ECHO.B would be linked by now and
  // COMP.OS passive, with no answer for the node.
  EXPECT_EQ(Area("ECHO.B").activeLinks, LinkList{});
  EXPECT_EQ(Area("COMP.OS").activeLinks, LinkList{kNode});
  EXPECT_EQ(Area("COMP.OS").state, 0u);
}

}  // namespace
}  // namespace tolm
