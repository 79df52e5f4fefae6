// The count or age behind a rescan request's tag, and the order the cap makes of it.
#include "request/robot_rescan.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(RobotRescanTest, CountsAndAgesBehindTheTag) {
  struct Case {
    const char* text;
    const char* tag;
    std::int32_t count;
    std::int32_t days;
  } cases[] = {
      {"COMP.OS", "COMP.OS", 0, 0},
      {"COMP.OS R=50", "COMP.OS", 50, 0},
      {"COMP.OS r=7", "COMP.OS", 7, 0},
      {"COMP.OS /r=50", "COMP.OS", 50, 0},
      {"COMP.OS D=3", "COMP.OS", 0, 3},
      {"COMP.OS /d=3", "COMP.OS", 0, 3},
      {"COMP.OS 50", "COMP.OS", 50, 0},
      {"COMP.OS \t 50", "COMP.OS", 50, 0},
      // Anything else stays part of the tag, which then names no area.
      {"COMP.OS R=0", "COMP.OS R=0", 0, 0},
      {"COMP.OS R=", "COMP.OS R=", 0, 0},
      {"COMP.OS R=5x", "COMP.OS R=5x", 0, 0},
      {"COMP.OS X=5", "COMP.OS X=5", 0, 0},
      {"COMP.OS /50", "COMP.OS /50", 0, 0},
      {"COMP.OS -5", "COMP.OS -5", 0, 0},
      {"COMP.OS 1234567890", "COMP.OS 1234567890", 0, 0},
      {"50", "50", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RescanAsked asked = ParseRescanAsked(c.text);
    EXPECT_EQ(asked.tag, c.tag);
    EXPECT_EQ(asked.count, c.count);
    EXPECT_EQ(asked.days, c.days);
  }
}

TEST(RobotRescanTest, TheDefaultAndTheCap) {
  AreaDatabase db;
  db.settings.RescanDefault = 20;
  db.settings.RescanCap = 30;
  struct Case {
    RescanAsked asked;
    std::uint32_t maxCount;
    bool capped;
  } cases[] = {
      {{"A", 0, 0}, 20, false}, {{"A", 30, 0}, 30, false}, {{"A", 31, 0}, 30, true},
      {{"A", 0, 5}, 30, false}, {{"A", 5, 0}, 5, false},
  };
  for (const Case& c : cases) {
    bool capped = true;
    RescanOrder order = OrderFor(db, c.asked, NetAddress{2, 50, 10, 0}, &capped);
    EXPECT_EQ(order.maxCount, c.maxCount) << c.asked.count;
    EXPECT_EQ(capped, c.capped) << c.asked.count;
    EXPECT_EQ(order.days, c.asked.days);
  }
  db.settings.RescanDefault = 500;  // a default above the cap is cut to it too
  EXPECT_EQ(OrderFor(db, RescanAsked{"A", 0, 0}, NetAddress{}, nullptr).maxCount, 30u);
}

}  // namespace
}  // namespace tolm
