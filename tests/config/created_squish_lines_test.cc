// The lines of created areas merged into a regenerated tosser configuration: in the order of
// the iteration chain, an area's continuation lines kept with it.
#include "config/created_squish_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/main_config.h"
#include "support/captured.h"

namespace tolm {
namespace {

// Areas B.ECHO (group A) and M.ECHO (group B); BEFORE.B and LATER (group A) and A.IN.B (group B)
// are created, LATER on two lines.
const char kConfig[] =
    "Address 2:50/1\n"
    "AutoCreate 2:50/2 A * -$ msgbase HPFS\n"
    "AutoCreate 2:50/3 B * -$ msgbase HPFS\n"
    "EchoArea M.ECHO B \"\"\n"
    "EchoArea B.ECHO A \"\"\n";
const char kCreated[] =
    "EchoArea LATER msgbase/LATER -$ 2\n"
    "EchoArea LATER msgbase/LATER -$ 3\n"
    "EchoArea A.IN.B msgbase/A-IN-B -$ 3\n"
    "EchoArea BEFORE.B msgbase/BEFORE-B -$ 2\n";

TEST(CreatedSquishLinesTest, EachAreaGoesBeforeTheFirstAreaThatSortsAfterIt) {
  struct Case {
    bool byGroup;
    std::vector<std::string> written;  // before B.ECHO, before M.ECHO, at the end
  } cases[] = {
      {false,
       {"EchoArea A.IN.B msgbase/A-IN-B -$ 3\n",
        "EchoArea BEFORE.B msgbase/BEFORE-B -$ 2\n"
        "EchoArea LATER msgbase/LATER -$ 2\n"
        "EchoArea LATER msgbase/LATER -$ 3\n",
        ""}},
      {true,
       {"",
        "EchoArea BEFORE.B msgbase/BEFORE-B -$ 2\n"
        "EchoArea LATER msgbase/LATER -$ 2\n"
        "EchoArea LATER msgbase/LATER -$ 3\n"
        "EchoArea A.IN.B msgbase/A-IN-B -$ 3\n",
        ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byGroup);
    test::CapturedLog capture;
    AreaDatabase db;
    db.settings.SortByGroup = c.byGroup;
    ParseMainConfig(kConfig, db, capture.log);
    db.PendingArea = {{"LATER", 0}, {"A.IN.B", 1}, {"BEFORE.B", 0}};
    CreatedSquishLines created(db, kCreated);
    std::vector<std::string> written;
    for (const char* tag : {"B.ECHO", "M.ECHO"}) {
      test::CapturedStream out;
      ASSERT_EQ(created.WriteBefore(out.file(), db.FindArea(tag)), 0);
      written.push_back(out.Text());
    }
    test::CapturedStream rest;
    ASSERT_EQ(created.WriteBefore(rest.file(), nullptr), 0);
    written.push_back(rest.Text());
    EXPECT_EQ(written, c.written);
  }
}

}  // namespace
}  // namespace tolm
