// Description import from area list files: fill (-k) or replace (-K).
#include "request/description_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::StreamText;

// Runs ImportDescriptions over a list file in a temporary directory and checks its effect on a
// small area table: one area with a description and two without. Import writes the list and makes
// the call; Description and Changed then look the areas up again. The log writes to two temporary
// files, so a test can compare the console and error texts separately.
class DescriptionImportTest : public testing::Test {
 protected:
  DescriptionImportTest() : log_(std::tmpfile(), std::tmpfile()) {
    AddArea("COMP.OS", "Operating systems");
    AddArea("EMPTY.ONE", "");
    AddArea("EMPTY.TWO", "");
    db_.BuildAreaTable();
  }
  // The streams were opened for this fixture, so it closes them here, while log_ still exists:
  // members are destroyed after this body.
  ~DescriptionImportTest() override {
    std::fclose(log_.out());
    std::fclose(log_.err());
  }

  void AddArea(const std::string& tag, const std::string& description) {
    AreaEntry area;
    area.tag = tag;
    area.description = description;
    db_.AddArea(area);
  }

  int Import(const std::string& text, bool replace) {
    test::WriteFile(dir_.File("areas.lst"), text);
    return ImportDescriptions(dir_.File("areas.lst"), replace, db_, log_);
  }

  // The result of FindArea is dereferenced unchecked, so tag must name an area added in the
  // constructor.
  std::string Description(const char* tag) { return db_.FindArea(tag)->description; }
  bool Changed(const char* tag) { return (db_.FindArea(tag)->state & kConfigChanged) != 0; }

  test::TempDir dir_;
  AreaDatabase db_;
  Log log_;
};

// Each line is a case of its own: a comment, a blank line, a CRLF ending, a tag in lower case with
// quotes and a tab in its text, an area not in the table, and a quoted tag with no description.
const char kList[] =
    "; area list\n"
    "\n"
    "COMP.OS   \t New systems\r\n"
    "empty.one  Say \"hello\" to\tall  \n"
    "UNKNOWN.AREA Not here\n"
    "\"EMPTY.TWO\"\n";

TEST_F(DescriptionImportTest, FillOnlyLeavesExistingDescriptions) {
  EXPECT_EQ(Import(kList, false), 0);
  EXPECT_EQ(Description("COMP.OS"), "Operating systems");
  EXPECT_FALSE(Changed("COMP.OS"));
  EXPECT_EQ(Description("EMPTY.ONE"), "Say 'hello' to all");
  EXPECT_TRUE(Changed("EMPTY.ONE"));
  // A line without description still counts as an import for an empty area.
  EXPECT_EQ(Description("EMPTY.TWO"), "");
  EXPECT_TRUE(Changed("EMPTY.TWO"));
  // The log shows the tag as the list spells it. COMP.OS is passed over because it has a
  // description, and UNKNOWN.AREA leaves no message.
  EXPECT_EQ(StreamText(log_.err()),
            "Import description for empty.one\n"
            "Import description for EMPTY.TWO\n");
  EXPECT_EQ(StreamText(log_.out()), "");
}

TEST_F(DescriptionImportTest, ReplaceChangesEveryNamedArea) {
  // The added line names COMP.OS again without a description, so replacing clears the text. The
  // log reports both imports of that area.
  EXPECT_EQ(Import(kList + std::string("COMP.OS\n"), true), 0);
  EXPECT_EQ(Description("COMP.OS"), "");  // the last line for an area wins
  EXPECT_TRUE(Changed("COMP.OS"));
  EXPECT_EQ(Description("EMPTY.ONE"), "Say 'hello' to all");
  EXPECT_EQ(StreamText(log_.err()),
            "Import description for COMP.OS\n"
            "Import description for empty.one\n"
            "Import description for EMPTY.TWO\n"
            "Import description for COMP.OS\n");
}

TEST_F(DescriptionImportTest, FillTakesTheFirstNonEmptyLine) {
  // The first line leaves the description empty, so the second may still fill it; the third then
  // finds "First" and is passed over. Hence two log lines for three list lines.
  EXPECT_EQ(Import("EMPTY.ONE\nEMPTY.ONE First\nEMPTY.ONE Second\n", false), 0);
  EXPECT_EQ(Description("EMPTY.ONE"), "First");
  EXPECT_EQ(StreamText(log_.err()),
            "Import description for EMPTY.ONE\n"
            "Import description for EMPTY.ONE\n");
}

TEST_F(DescriptionImportTest, LongLinesAreReadWhole) {
  const std::string text(5000, 'd');
  EXPECT_EQ(Import("EMPTY.ONE " + text + "\n" + "EMPTY.TWO x\n", false), 0);
  // If the line were read in pieces, this text would be cut.
  EXPECT_EQ(Description("EMPTY.ONE"), text);
  EXPECT_EQ(Description("EMPTY.TWO"), "x");
}

TEST_F(DescriptionImportTest, MissingFileIsReportedOnTheConsoleOnly) {
  std::string path = dir_.File("missing.lst");
  EXPECT_EQ(ImportDescriptions(path, true, db_, log_), -1);
  EXPECT_EQ(StreamText(log_.out()), "fail open " + path + "\n");
  EXPECT_EQ(StreamText(log_.err()), "");
  // Even with replace set, a failed open leaves the areas unmarked.
  EXPECT_FALSE(Changed("COMP.OS"));
}

// A description list may come from outside: its control bytes never reach the database, where
// a CR and 0x01 would become a kludge line of a report sent by netmail.
TEST_F(DescriptionImportTest, ControlBytesBecomeBlanks) {
  // The length is given because the literal holds a NUL, at which a plain conversion to
  // std::string would stop.
  ASSERT_EQ(Import(std::string("COMP.OS New\0\x01x\rthe\x01INTL 1:1/1 2:2/2\x7f end\n", 42), true),
            0);
  // NUL and 0x01 become one blank each, which gives the two before "x"; 0x7f stays as it is.
  EXPECT_EQ(Description("COMP.OS"), "New  x the INTL 1:1/1 2:2/2\x7f end");
}

}  // namespace
}  // namespace tolm
