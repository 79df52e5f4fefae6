// The BadArea line of the tosser configuration: its path, and whether it names a Squish base.
#include <gtest/gtest.h>

#include <string>

#include "config/squish_config.h"
#include "support/captured.h"

namespace tolm {
namespace {

TEST(BadAreaLineTest, LastBaseOptionDecidesTheFormat) {
  struct Case {
    const char* text;
    const char* path;  // nullptr: no BadArea path
    bool squish;
  } cases[] = {
      {"BadArea BAD_MSGS /fido/bad\n", "/fido/bad", false},
      {"BadArea BAD /fido/badarea -$\n", "/fido/badarea", true},
      {"BadArea BAD /fido/badarea /$\n", "/fido/badarea", true},
      {"BadArea BAD /fido/badarea -$m500 -$d30\n", "/fido/badarea", true},
      {"BadArea BAD /fido/badarea -$ -f\n", "/fido/badarea", false},
      {"BadArea BAD /fido/badarea -f -$\n", "/fido/badarea", true},
      {"BadArea BAD /fido/badarea -0 #\n", "/fido/badarea", false},
      {"BadArea BAD /fido/badarea ; -$ once\n", "/fido/badarea", false},
      // A later line replaces an earlier one, its format too.
      {"BadArea BAD /fido/badarea -$\nBadArea BAD_MSGS /fido/bad\n", "/fido/bad", false},
      {"BadArea BAD\n", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::CapturedLog capture;
    AreaDatabase db;
    FixedClock clock{LocalTime{}};
    RunState state;
    RunContext ctx{db, capture.log, clock, state};
    ParseSquishConfig(c.text, ctx);
    EXPECT_EQ(db.BadAreaPath.value_or("(none)"), c.path != nullptr ? c.path : "(none)");
    EXPECT_EQ(db.BadAreaSquish, c.squish);
  }
}

}  // namespace
}  // namespace tolm
