// Outbound places of nodes in the home zone, other zones and points.
#include "mail/outbound.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(OutboundTest, PlacesOfNodesAndPoints) {
  // In the home zone, here 2, the directory is plain; another zone adds itself as three hex
  // digits. Net and node make eight hex digits, 5020 and 1 giving 139c0001; for a point these name
  // a .pnt directory and the point number becomes the stem.
  struct Case {
    NetAddress node;
    const char* directory;
    const char* stem;
  } cases[] = {
      {{2, 5020, 1, 0}, "/out", "/out/139c0001"},
      {{1, 261, 38, 0}, "/out.001", "/out.001/01050026"},
      {{2, 50, 10, 7}, "/out/0032000a.pnt", "/out/0032000a.pnt/00000007"},
      {{4095, 1, 2, 0}, "/out.fff", "/out.fff/00010002"},
      {{21, 1, 2, 3}, "/out.015/00010002.pnt", "/out.015/00010002.pnt/00000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    OutboundPlace place = OutboundPlaceOf("/out/", 2, c.node);
    EXPECT_EQ(place.directory, c.directory);
    EXPECT_EQ(place.stem, c.stem);
  }
  EXPECT_EQ(FlowFileLine("/out/5f3a0001.pkt"), "^/out/5f3a0001.pkt\n");
}

}  // namespace
}  // namespace tolm
