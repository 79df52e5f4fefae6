// The pending rescans file: read back as written, only whole, and orders taken in once per
// journal, one per node and area.
#include "mail/rescan_pending.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Orders from Order differ only in area, node, count, days and run; AddPendingRescans merges them
// into a PendingRescans, PendingRescansText writes that as text and ParsePendingRescans reads it
// back. The spaces in both paths, like the % in one test's tag, check that the text keeps such
// characters intact.
RescanOrder Order(const std::string& tag, std::int16_t node, std::uint32_t count,
                  std::int32_t days = 0, const std::string& run = std::string()) {
  RescanOrder order;
  order.tag = tag;
  order.node = NetAddress{2, 50, node, 0};
  order.maxCount = count;
  order.days = days;
  order.basePath = "msg base/" + tag;
  order.squish = true;
  order.outbound = "/fido/out bound";
  order.homeZone = 2;
  order.ours = NetAddress{2, 50, 1, 0};
  order.run = run;
  return order;
}

TEST(RescanPendingTest, ReadsBackWhatItWritesAndOnlyAWholeFile) {
  PendingRescans pending;
  AddPendingRescans(pending, {Order("COMP.OS", 10, 5, 0, "run-1"), Order("ECHO%B", 20, 3, 7)});
  // Set by hand, since it belongs to the waiting entry and not to the order.
  pending.rescans[1].firstFailure = 0x5D9A6000;
  pending.sending.push_back(
      RescanSending{NetAddress{2, 50, 10, 0}, "/o/tolm1.stg", "/o/0a0b0c0d.pkt", false, ""});
  pending.sending.push_back(RescanSending{NetAddress{2, 50, 20, 0}, "", "", true, "/o/x.bsy"});
  const std::string text = PendingRescansText(pending);
  PendingRescans back;
  ASSERT_TRUE(ParsePendingRescans(text, back));
  // Equal texts cannot show a field that the writer leaves out, so single fields are checked below
  // as well.
  EXPECT_EQ(PendingRescansText(back), text);
  EXPECT_EQ(back.runIds, std::vector<std::string>{"run-1"});
  ASSERT_EQ(back.rescans.size(), 2u);
  EXPECT_EQ(back.rescans[1].order.tag, "ECHO%B");
  EXPECT_EQ(back.rescans[0].order.basePath, "msg base/COMP.OS");
  EXPECT_EQ(back.rescans[1].firstFailure, 0x5D9A6000u);
  EXPECT_TRUE(back.sending[1].sent);
  EXPECT_EQ(back.sending[1].busy, "/o/x.bsy");
  // Refused in turn: the text without its last four characters, the length of "end\n"; a second
  // end line; a 2 in the first line; an unknown line "foo".
  for (const std::string& bad :
       {text.substr(0, text.size() - 4), text + "end\n", std::string("tolm rescans 2\nend\n"),
        std::string("tolm rescans 1\nfoo\nend\n")})
    EXPECT_FALSE(ParsePendingRescans(bad, back)) << bad;
}

TEST(RescanPendingTest, OrdersOfAJournalAreTakenInOnceAndOnePerNodeAndArea) {
  PendingRescans pending;
  EXPECT_TRUE(AddPendingRescans(pending, {Order("COMP.OS", 10, 5, 0, "run-1")}));
  // The same journal finished again after a kill: nothing new.
  EXPECT_FALSE(AddPendingRescans(pending, {Order("COMP.OS", 10, 5, 0, "run-1")}));
  // A later run's order for the area widens the one waiting; another node's stands apart.
  EXPECT_TRUE(AddPendingRescans(
      pending, {Order("comp.os", 10, 9, 0, "run-2"), Order("COMP.OS", 20, 2, 3, "run-2")}));
  ASSERT_EQ(pending.rescans.size(), 2u);
  // The tag matches without regard to case, so "comp.os" raises the count from 5 to 9 instead of
  // adding an entry.
  EXPECT_EQ(pending.rescans[0].order.maxCount, 9u);
  EXPECT_EQ(pending.rescans[1].order.days, 3);
  EXPECT_TRUE(pending.rescans[0].order.run.empty());
  // With run-1 and run-2 these 17 runs make 19 ids; the list stops at kKeptRunIds and keeps the
  // newest at its end.
  for (int run = 3; run < 20; ++run)
    AddPendingRescans(pending, {Order("ECHO.B", 10, 1, 0, "run-" + std::to_string(run))});
  EXPECT_EQ(pending.runIds.size(), kKeptRunIds);
  EXPECT_EQ(pending.runIds.back(), "run-19");
}

}  // namespace
}  // namespace tolm
