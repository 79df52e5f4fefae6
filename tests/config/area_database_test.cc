// The area database: table lookup and iteration, node and name lookups, sorted link lists,
// own addresses and the run registers.
#include "config/area_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured.h"

namespace tolm {
namespace {

using test::A;
using test::Texts;

// Gives an area one group bit. '[' maps to bit 26, just past the letters A to Z (0 to 25), so the
// tests below use it for an area without a letter group.
AreaEntry Area(std::string tag, char group) {
  AreaEntry area;
  area.tag = std::move(tag);
  SetBit(LetterBit(group), area.group);
  return area;
}

// Follows the chain as a caller would: null asks for the first area, and each area returned asks
// for the next. Needs BuildAreaTable to have run.
std::vector<std::string> IterationOrder(const AreaDatabase& db) {
  std::vector<std::string> tags;
  for (const AreaEntry* a = db.NextArea(nullptr); a != nullptr; a = db.NextArea(a)) {
    tags.push_back(a->tag);
    // Stopping one tag past the area count makes a looping chain fail the comparison instead of
    // hanging the test.
    if (tags.size() > db.areas.size()) break;  // a loop in the chain
  }
  return tags;
}

// One tag is a prefix of another here, so a lookup that stopped at the shorter length would
// confuse COMP, COMP.OS and COMP.OS.LINUX.
TEST(AreaTableTest, FindAreaMatchesWholeTagWithoutRegardToCase) {
  AreaDatabase db;
  db.AddArea(Area("COMP.OS", 'A'));
  db.AddArea(Area("COMP.OS.LINUX", 'A'));
  db.AddArea(Area("ALT.BINARIES", 'B'));
  db.BuildAreaTable();
  ASSERT_NE(db.FindArea("comp.os"), nullptr);
  EXPECT_EQ(db.FindArea("comp.os")->tag, "COMP.OS");
  EXPECT_EQ(db.FindArea("Comp.Os.Linux")->tag, "COMP.OS.LINUX");
  EXPECT_EQ(db.FindArea("COMP"), nullptr);
  // A pattern is looked up as plain text; FindArea does not expand the star.
  EXPECT_EQ(db.FindArea("COMP.OS.*"), nullptr);
  EXPECT_EQ(db.FindArea(""), nullptr);
  // The length of COMP.OS.LINUX; ALT.BINARIES has 12.
  EXPECT_EQ(db.LongestTag, 13);
}

// Stored tags carry even numbers and the odd ones are the gaps: n = 3 stores T10, T12 and T14 and
// asks for T11, T13 and T15 in vain. All numbers up to n = 17 have two digits, so text order is
// number order. The sizes run across the powers of two, where a halving search tends to go wrong
// at its edges.
TEST(AreaTableTest, FindAreaFindsEveryTagAndNothingBetweenThemForAnySize) {
  for (int n = 0; n <= 17; ++n) {
    SCOPED_TRACE(n);
    AreaDatabase db;
    // Added in descending order, so the table has to be sorted to be searched.
    for (int i = n - 1; i >= 0; --i) db.AddArea(Area("T" + std::to_string(10 + 2 * i), 'A'));
    db.BuildAreaTable();
    for (int i = 0; i < n; ++i) {
      std::string tag = "t" + std::to_string(10 + 2 * i);
      const AreaEntry* found = db.FindArea(tag);
      ASSERT_NE(found, nullptr) << tag;
      EXPECT_TRUE(EqualNames(found->tag, tag));
      EXPECT_EQ(db.FindArea("T" + std::to_string(11 + 2 * i)), nullptr);
    }
    // Misses outside the range: T09 sorts before the first tag and ZZZ after the last. The byte
    // 0x80 is negative when signed, so it sorts before every tag here.
    EXPECT_EQ(db.FindArea("T09"), nullptr);
    EXPECT_EQ(db.FindArea("ZZZ"), nullptr);
    EXPECT_EQ(db.FindArea("\x80"), nullptr);
  }
}

// The lookup of the built table is hashed; it must answer what the search of the sorted table
// answers, also where several areas' tags compare equal (then the one the search lands on).
TEST(AreaTableTest, FindAreaAnswersAsTheSearchOfTheSortedTable) {
  // The reference answer. Among equal tags the midpoints decide which area is hit, so the starting
  // bounds are part of the rule. With 4 areas the first probe is index 2; starting high at 3 would
  // probe index 1 and could land on another duplicate.
  auto search = [](const AreaDatabase& db, std::string_view tag) -> const AreaEntry* {
    int low = 0, high = db.areaCount();
    while (high >= low) {
      const int middle = low + (high - low) / 2;
      // Since high starts one past the last index, a tag beyond the last area drives middle up to
      // areaCount. The check ends the search there, and also at once for an empty table.
      if (middle < 0 || middle >= db.areaCount()) return nullptr;
      const int cmp = CompareNames(tag, db.areas[static_cast<size_t>(middle)].tag);
      if (cmp == 0) return &db.areas[static_cast<size_t>(middle)];
      (cmp < 0 ? high : low) = cmp < 0 ? middle - 1 : middle + 1;
    }
    return nullptr;
  };
  // Several names are equal once folded: a/A, ab/AB/aB and z.z/Z.Z. The table therefore holds runs
  // of equal tags as well as exact repeats.
  const std::vector<std::string> names = {"a", "A", "ab", "AB", "aB", "b", "\x80", "z.z", "Z.Z", "zz"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    AreaDatabase db;
    for (int i = 0; i < 3 + round; ++i) {
      // Step 7 shares no factor with the 10 names, so ten areas in a row use each name once. Round
      // 0 adds a, z.z and aB. Short tables lack some names, which tests misses too; the last round
      // has 42 areas.
      db.AddArea(Area(names[static_cast<size_t>((i * 7 + round) % names.size())], 'A'));
    }
    db.BuildAreaTable();
    for (const std::string& tag : names) {
      // The tag itself, a name that is in no table, and the tag followed by a zero byte.
      // Comparison ends at the zero byte, so the third form must find the same area as the first.
      for (const std::string& asked : {tag, "x" + tag, tag + std::string("\0tail", 5)}) {
        // Compares pointers, so a different area with an equal tag fails as well.
        EXPECT_EQ(db.FindArea(asked), search(db, asked)) << asked;
      }
    }
  }
}

// The first bytes compare as -124 for 0x84, 65 for A, 66 for b folded to B, and 95 for the
// underscore.
TEST(AreaTableTest, TableSortsWithSignedBytesAndFoldedLetters) {
  AreaDatabase db;
  db.AddArea(Area("b", 'A'));
  db.AddArea(Area("A", 'A'));
  db.AddArea(Area("\x84KO", 'A'));
  db.AddArea(Area("_X", 'A'));
  db.BuildAreaTable();
  // '_' (95) lies between 'A'/'B' and 'a'/'b' in plain ASCII, but b folds to B.
  EXPECT_EQ(IterationOrder(db), (std::vector<std::string>{"\x84KO", "A", "b", "_X"}));
  EXPECT_NE(db.FindArea("\x84ko"), nullptr);
}

TEST(AreaTableTest, IterationWithAndWithoutSortByGroup) {
  for (bool sortByGroup : {false, true}) {
    SCOPED_TRACE(sortByGroup);
    AreaDatabase db;
    db.settings.SortByGroup = sortByGroup;
    db.AddArea(Area("B1", 'B'));
    db.AddArea(Area("A2", 'A'));
    db.AddArea(Area("A1", 'B'));
    db.AddArea(Area("Z9", 'Z'));
    db.AddArea(Area("ODD", '['));
    db.BuildAreaTable();
    // Grouping puts A2 first, and within group B the tag order A1, B1 stays. ODD has no letter
    // group, so the grouped chain skips it, while the plain chain lists it between B1 and Z9.
    std::vector<std::string> expected =
        sortByGroup ? std::vector<std::string>{"A2", "A1", "B1", "Z9"}
                    : std::vector<std::string>{"A1", "A2", "B1", "ODD", "Z9"};
    EXPECT_EQ(IterationOrder(db), expected);
    // Left out of the chain, but still in the table.
    ASSERT_NE(db.FindArea("odd"), nullptr);
    EXPECT_EQ(db.areaCount(), 5);
  }
}

// An area in groups A and C takes its place by the lower one, ahead of BEE in group B, and does
// not turn up again under C.
TEST(AreaTableTest, AreaWithTwoGroupBitsIsChainedOnce) {
  AreaDatabase db;
  db.settings.SortByGroup = true;
  AreaEntry both = Area("BOTH", 'A');
  SetBit(LetterBit('C'), both.group);
  db.AddArea(std::move(both));
  db.AddArea(Area("BEE", 'B'));
  db.BuildAreaTable();
  EXPECT_EQ(IterationOrder(db), (std::vector<std::string>{"BOTH", "BEE"}));
}

TEST(AreaTableTest, EmptyTableIteratesNothing) {
  AreaDatabase db;
  db.BuildAreaTable();
  EXPECT_EQ(db.NextArea(nullptr), nullptr);
  // The start of the chain holds the kNoArea marker when there is no area to point to.
  EXPECT_EQ(db.firstInOrder, kNoArea);
  EXPECT_EQ(db.FindArea("ANY"), nullptr);
}

// An address without a point equals the same address with point 0. Zone and point must match too:
// a node does not answer for its points, nor a point for its node.
TEST(NodeLookupTest, FindNodeIsExactAndReturnsTheFirstInFileOrder) {
  AreaDatabase db;
  db.AddNode(NodeEntry{A("2:50/10"), "first", 0, 0, std::nullopt});
  db.AddNode(NodeEntry{A("2:50/10"), "second", 0, 0, std::nullopt});
  db.AddNode(NodeEntry{A("2:50/20.1"), "point", 0, 0, std::nullopt});
  ASSERT_NE(db.FindNode(A("2:50/10.0")), nullptr);
  EXPECT_EQ(db.FindNode(A("2:50/10.0"))->password, "first");
  EXPECT_EQ(db.FindNode(A("2:50/10.1")), nullptr);
  EXPECT_EQ(db.FindNode(A("2:50/20")), nullptr);
  EXPECT_EQ(db.FindNode(A("2:50/20.1"))->password, "point");
  EXPECT_EQ(db.FindNode(A("1:50/10")), nullptr);
}

// The nodes vector is open to direct changes, so FindNode cannot rely on AddNode to learn of them.
// An answer kept from the first, failed lookup would still call 2:50/11 absent after the push.
TEST(NodeLookupTest, NodesAddedAfterALookupOrPushedDirectlyAreFound) {
  AreaDatabase db;
  db.AddNode(NodeEntry{A("2:50/10"), "a", 0, 0, std::nullopt});
  EXPECT_EQ(db.FindNode(A("2:50/11")), nullptr);
  db.nodes.push_back(NodeEntry{A("2:50/11"), "b", 0, 0, std::nullopt});
  ASSERT_NE(db.FindNode(A("2:50/11")), nullptr);
  EXPECT_EQ(db.FindNode(A("2:50/11"))->password, "b");
  // The list shrinks from two nodes to one here. A lookup that merely took in appended entries
  // would go on reporting 2:50/10.
  db.nodes.clear();
  db.AddNode(NodeEntry{A("2:50/12"), "c", 0, 0, std::nullopt});
  EXPECT_EQ(db.FindNode(A("2:50/10")), nullptr);
  EXPECT_EQ(db.FindNode(A("2:50/12"))->password, "c");
}

TEST(PendingAreaTest, HasPendingAreaSeesEveryEntryWithoutRegardToCase) {
  AreaDatabase db;
  EXPECT_FALSE(db.HasPendingArea("NEW.AREA"));
  db.PendingArea.push_back({"New.Area", 0});
  EXPECT_TRUE(db.HasPendingArea("NEW.AREA"));
  EXPECT_FALSE(db.HasPendingArea("NEW.AREA2"));
  db.PendingArea.push_back({"new.area2", 0});  // added after a lookup
  EXPECT_TRUE(db.HasPendingArea("NEW.AREA2"));
  // As with the nodes, emptying and refilling the list directly must make earlier names disappear
  // from the lookup.
  db.PendingArea.clear();
  db.PendingArea.push_back({"OTHER", 0});
  EXPECT_FALSE(db.HasPendingArea("NEW.AREA"));
  EXPECT_TRUE(db.HasPendingArea("other"));
}

// File order is the order of adding, not address order: 2:50/30 comes before 2:50/10. Null starts
// the walk, and also ends it.
TEST(NodeLookupTest, NextNodeWalksFileOrder) {
  AreaDatabase db;
  EXPECT_EQ(db.NextNode(nullptr), nullptr);
  db.AddNode(NodeEntry{A("2:50/30"), "a", 0, 0, std::nullopt});
  db.AddNode(NodeEntry{A("2:50/10"), "b", 0, 0, std::nullopt});
  const NodeEntry* first = db.NextNode(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->password, "a");
  EXPECT_EQ(db.NextNode(first)->password, "b");
  EXPECT_EQ(db.NextNode(db.NextNode(first)), nullptr);
}

TEST(NameLookupTest, AliasAndIgnoreNeedTheWholeNameWithoutRegardToCase) {
  AreaDatabase db;
  db.aliases = {{"Area Robot"}, {"AREAFIX"}, {"areafix"}};
  db.ignores = {{"Mailer Daemon"}};
  ASSERT_NE(db.FindAlias("areafix"), nullptr);
  // The second and third aliases are equal without regard to case; comparing addresses shows that
  // the earlier one is returned.
  EXPECT_EQ(db.FindAlias("areafix"), &db.aliases[1]);
  EXPECT_EQ(db.FindAlias("area robot"), &db.aliases[0]);
  EXPECT_EQ(db.FindAlias("Area"), nullptr);
  // A trailing blank counts as part of the name, so callers must trim before they ask.
  EXPECT_EQ(db.FindAlias("Area Robot "), nullptr);
  EXPECT_EQ(db.FindIgnore("MAILER DAEMON"), &db.ignores[0]);
  EXPECT_EQ(db.FindIgnore("Mailer"), nullptr);
}

// A list may hold an address twice, and each RemoveLink takes out a single copy. A caller that
// wants an address gone must repeat the call until it returns false.
TEST(LinkListTest, SortedInsertKeepsDuplicatesAndRemoveTakesOne) {
  LinkList list;
  for (const char* a : {"2:50/10", "1:1/1", "2:50/10.1", "2:50/10"}) InsertLink(A(a), list);
  EXPECT_EQ(Texts(list),
            (std::vector<std::string>{"1:1/1.0", "2:50/10.0", "2:50/10.0", "2:50/10.1"}));
  EXPECT_TRUE(RemoveLink(A("2:50/10"), list));
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"1:1/1.0", "2:50/10.0", "2:50/10.1"}));
  EXPECT_FALSE(RemoveLink(A("3:1/1"), list));
  EXPECT_EQ(list.size(), 3u);
  ASSERT_NE(FindLink(A("2:50/10.1"), list), nullptr);
  EXPECT_EQ(FindLink(A("2:50/10.2"), list), nullptr);
  EXPECT_EQ(FindLink(A("2:50/10"), LinkList{}), nullptr);
}

// Address numbers are signed 16-bit values: 32768 wraps to 32768 - 65536 = -32768 and so sorts
// before -5.
TEST(LinkListTest, NegativeNumbersSortAsSigned) {
  LinkList list;
  for (const char* a : {"2:50/1", "2:-5/1", "2:32768/1", "-1:1/1"}) InsertLink(A(a), list);
  EXPECT_EQ(Texts(list),
            (std::vector<std::string>{"-1:1/1.0", "2:-32768/1.0", "2:-5/1.0", "2:50/1.0"}));
}

// The first address added becomes both the main and the sender address. For a zone, the first own
// address in it wins, so 3:1/1 beats 3:2/2; a zone without one falls back to the main address, and
// with no own addresses at all the result is NullAddress.
TEST(OwnAddressTest, MainAddressForeignLinksAndZones) {
  AreaDatabase db;
  EXPECT_EQ(db.OwnAddressForZone(A("2:5/5")), NullAddress);
  db.AddOwnAddress(A("2:1/1"));
  db.AddOwnAddress(A("3:1/1"));
  db.AddOwnAddress(A("3:2/2"));
  EXPECT_EQ(db.MainAddress, A("2:1/1"));
  EXPECT_EQ(db.SenderAddress, A("2:1/1"));
  EXPECT_EQ(db.OwnAddressForZone(A("3:5/5")), A("3:1/1"));
  EXPECT_EQ(db.OwnAddressForZone(A("4:5/5")), A("2:1/1"));
  EXPECT_EQ(db.FindOwnAddress(A("3:2/2")), &db.ownAddresses[2]);
  EXPECT_EQ(db.FindOwnAddress(A("3:2/2.1")), nullptr);

  LinkList links;
  for (const char* a : {"2:1/1", "3:1/1", "2:1/1.5", "3:2/2", "4:1/1"}) InsertLink(A(a), links);
  // The two functions differ in what they call foreign. The count leaves out just the main
  // address, so 3:1/1 and 3:2/2 are counted although they are own addresses: 5 links - 1 = 4.
  // FirstForeignLink skips those too, which is why the list of 3:2/2 and 2:1/1 below gives
  // NullAddress.
  EXPECT_EQ(db.CountForeignLinks(links), 4);
  EXPECT_EQ(db.FirstForeignLink(links), A("2:1/1.5"));
  EXPECT_EQ(db.CountForeignLinks(LinkList{A("2:1/1")}), 0);
  EXPECT_EQ(db.FirstForeignLink(LinkList{A("3:2/2"), A("2:1/1")}), NullAddress);
  EXPECT_EQ(db.FirstForeignLink(LinkList{}), NullAddress);
}

TEST(OwnAddressTest, BestOwnAddressIsOfTheSameNetThenZoneElseTheMainOne) {
  AreaDatabase db;
  for (const char* a : {"2:450/100", "21:2/150", "2:460/100.5", "21:3/1"}) {
    db.AddOwnAddress(A(a));
  }
  // A net match beats an earlier zone match: 21:3/7.1 takes 21:3/1 although 21:2/150 was added
  // first. With no net in common, as for 21:9/9, the first address of the zone is used; zone 3 has
  // none, so the main address is.
  const struct {
    const char* destination;
    const char* sender;
  } cases[] = {
      {"21:2/151", "21:2/150"},    {"21:3/7.1", "21:3/1"},     {"21:9/9", "21:2/150"},
      {"2:460/1", "2:460/100.5"},  {"2:450/100.7", "2:450/100"}, {"2:5020/1", "2:450/100"},
      {"3:1/1", "2:450/100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(db.BestOwnAddress(A(c.destination)), A(c.sender));
  }
}

// 2:50/1 stands in both lists and counts as linked. The point 2:50/2.1 does not inherit the state
// of its node.
TEST(LinkStateTest, ActiveWinsOverPassiveAndGroupsMustMeet) {
  AreaEntry area = Area("X", 'B');
  InsertLink(A("2:50/1"), area.activeLinks);
  InsertLink(A("2:50/1"), area.passiveLinks);
  InsertLink(A("2:50/2"), area.passiveLinks);
  EXPECT_EQ(AreaDatabase::GetLinkState(area, A("2:50/1")), LinkState::Linked);
  EXPECT_EQ(AreaDatabase::GetLinkState(area, A("2:50/2")), LinkState::Passive);
  EXPECT_EQ(AreaDatabase::GetLinkState(area, A("2:50/2.1")), LinkState::Unlinked);
  NodeEntry node;
  // A and C are bits 0 and 2, the value 5, which shares nothing with the area's group B, the value
  // 2. With A and B the value is 3, and bit 1 is common.
  node.groups = ParseGroups("AC");
  EXPECT_FALSE(AreaDatabase::HasGroupAccess(area, node));
  node.groups = ParseGroups("AB");
  EXPECT_TRUE(AreaDatabase::HasGroupAccess(area, node));
}

// Appending does not merge: the same tag is kept twice, each with its own value.
TEST(TagListTest, TagsAreCutAtTheFirstBlank) {
  TagList tags;
  AppendTag(tags, "ECHO.A and more words", 1);
  AppendTag(tags, "ECHO.A", 0);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].text, "ECHO.A");
  EXPECT_EQ(tags[0].value, 1);
  EXPECT_EQ(tags[1].value, 0);

  CreatedAreaList created;
  AutoCreateRule rule;
  rule.uplink = A("2:5/5");
  AppendCreatedArea(created, "NEW.AREA junk", rule);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].tag, "NEW.AREA");
  EXPECT_EQ(created[0].uplink, A("2:5/5"));
}

// Repeated keys join the entry already there. Tags for a node or announce area that was not
// registered first are dropped, so the add call must precede the tag call.
TEST(RegisterTest, NotifyAnnounceAndUplinkRegistersKeepOneEntryPerKey) {
  AreaDatabase db;
  db.AddNotifyNode(A("2:50/1"));
  db.AddNotifyNode(A("2:50/2"));
  db.AddNotifyNode(A("2:50/1"));
  db.AddNotifyNodeTag(A("2:50/2"), "NEW.ONE extra");
  db.AddNotifyNodeTag(A("2:50/3"), "LOST");
  ASSERT_EQ(db.NotifyNode.size(), 2u);
  EXPECT_TRUE(db.NotifyNode[0].tags.empty());
  ASSERT_EQ(db.NotifyNode[1].tags.size(), 1u);
  EXPECT_EQ(db.NotifyNode[1].tags[0].text, "NEW.ONE");
  EXPECT_EQ(db.NotifyNode[1].tags[0].value, 0);

  db.AddAnnounceArea("Local.Announce");
  db.AddAnnounceArea("LOCAL.ANNOUNCE");
  db.AddAnnounceAreaTag("local.announce", "NEW.ONE");
  db.AddAnnounceAreaTag("OTHER", "NEW.ONE");
  ASSERT_EQ(db.AnnounceArea.size(), 1u);
  // The spelling of the first registration stays, although later calls match it in another case.
  EXPECT_EQ(db.AnnounceArea[0].name, "Local.Announce");
  ASSERT_EQ(db.AnnounceArea[0].tags.size(), 1u);

  // Unlike the notify and announce registers, this call creates the entry itself and appends the
  // tag to an existing one. Entries stay in the order of first request, so 2:5/5 precedes 2:5/4.
  db.AddUplinkRequest(A("2:5/5"), "B", 1);
  db.AddUplinkRequest(A("2:5/4"), "A", 0);
  db.AddUplinkRequest(A("2:5/5"), "C", 0);
  ASSERT_EQ(db.UplinkRequests.size(), 2u);
  EXPECT_EQ(db.UplinkRequests[0].address, A("2:5/5"));
  ASSERT_EQ(db.UplinkRequests[0].tags.size(), 2u);
  EXPECT_EQ(db.UplinkRequests[0].tags[1].text, "C");
  EXPECT_EQ(db.UplinkRequests[0].tags[1].value, 0);
  EXPECT_EQ(db.UplinkRequests[1].address, A("2:5/4"));
}

}  // namespace
}  // namespace tolm

namespace tolm {
namespace {

std::vector<std::string> TagsOf(const std::vector<AreaEntry*>& areas) {
  std::vector<std::string> tags;
  for (const AreaEntry* area : areas) tags.push_back(area->tag);
  return tags;
}

TEST(LinkIndexTest, FollowsTheLinksAddedAfterItWasMadeAndTheIterationOrder) {
  AreaDatabase db;
  db.settings.SortByGroup = true;
  const NetAddress node{2, 50, 10, 0};
  const NetAddress other{2, 50, 20, 0};
  // The first element spells out std::pair so that the braced ones after it take its type; with
  // braces alone the type could not be deduced.
  for (auto [tag, group] : {std::pair{"AAA", 'B'}, {"BBB", 'A'}, {"CCC", 'A'}, {"ODD", '['}}) {
    db.AddArea(Area(tag, group));
  }
  db.BuildAreaTable();
  db.FindArea("AAA")->activeLinks = {node};
  db.FindArea("ODD")->passiveLinks = {node};
  db.FindArea("CCC")->activeLinks = {other};
  // Made now, in table order; the chain (by group) puts BBB and CCC before AAA, ODD outside.
  EXPECT_EQ(db.AreasLinking(node).size(), 2u);
  // ODD links the node as well, which is why AreasLinking gives two areas, but it has no place in
  // the chain and is left out here.
  EXPECT_EQ(TagsOf(db.AreasLinkingInOrder(node)), (std::vector<std::string>{"AAA"}));
  AreaEntry& ccc = *db.FindArea("CCC");
  // InsertLink changes just the area's own list. NoteLink has to follow, or the index already made
  // would not learn of the new link.
  InsertLink(node, ccc.activeLinks);
  db.NoteLink(ccc, node);
  EXPECT_EQ(TagsOf(db.AreasLinkingInOrder(node)), (std::vector<std::string>{"CCC", "AAA"}));
  // A removed link may stay listed; the caller asks the area itself.
  RemoveLink(node, db.FindArea("AAA")->activeLinks);
  EXPECT_EQ(TagsOf(db.AreasLinkingInOrder(node)), (std::vector<std::string>{"CCC", "AAA"}));
  // Dropping the index makes the next query read the link lists afresh, so the link removed from
  // AAA finally disappears.
  db.ForgetLinkIndex();
  EXPECT_EQ(TagsOf(db.AreasLinkingInOrder(node)), (std::vector<std::string>{"CCC"}));
  EXPECT_EQ(TagsOf(db.AreasLinkingInOrder(other)), (std::vector<std::string>{"CCC"}));
  EXPECT_TRUE(db.AreasLinking(NetAddress{2, 50, 99, 0}).empty());
}

TEST(LinkIndexTest, CountsAreasOfTheChainByGroup) {
  AreaDatabase db;
  db.settings.SortByGroup = true;
  db.AddArea(Area("A1", 'A'));
  db.AddArea(Area("A2", 'A'));
  db.AddArea(Area("B1", 'B'));
  db.AddArea(Area("ODD", '['));  // outside the chain: counted nowhere
  db.BuildAreaTable();
  EXPECT_EQ(db.CountInGroups(ParseGroups("A")), 2);
  EXPECT_EQ(db.CountInGroups(ParseGroups("AB")), 3);
  // kAllGroups includes the bit of '[', yet ODD stays uncounted: being in the chain decides, not
  // the bit alone.
  EXPECT_EQ(db.CountInGroups(kAllGroups), 3);
  // Positions count from 0 along the chain: A1, A2, B1. An area outside it gets -1, so check the
  // result before using it as an index.
  EXPECT_EQ(db.OrderOf(*db.FindArea("B1")), 2);
  EXPECT_EQ(db.OrderOf(*db.FindArea("ODD")), -1);
}

}  // namespace
}  // namespace tolm
