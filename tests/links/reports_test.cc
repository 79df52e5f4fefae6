// Node reports on a small fixed database: whole report texts, counts and log lines.
#include "links/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "links/response.h"
#include "mail/text_pieces.h"
#include "platform/clock.h"
#include "support/fido_codec.h"
#include "links/links_fixture.h"
#include "support/test_util.h"

namespace tolm {
namespace {

// Builds one database of two nodes and eight areas and compares whole reports with the expected
// text. The areas differ in group, flags and links, so that each report has to tell linked,
// passive, unlinked, blocked and hidden ones apart. In the plain tests a report is read from the
// work file. The derived fixture adds the mail directories, sends reports and reads them back as
// netmail, checking names, subjects, sender addresses and the splitting into parts. The area table
// has to be built after the areas are added, and again when the sort order changes.
constexpr NetAddress kAnn{2, 201, 100, 0};   // groups A and B, linked outside its groups
constexpr NetAddress kVera{2, 201, 200, 0};  // group A, flags V and N, no sysop name

// The underline is as long as the whole heading line, address included. For "List of all areas
// available for node" and 2:201/100.0 that is 36 + 1 + 11 = 48 dashes.
std::string Heading(const std::string& title, const NetAddress& address) {
  std::string line = title + " " + AddressText(address);
  return line + "\n" + std::string(line.size(), '-') + "\n";
}

// The one area whose description wraps. Its continuation lines are indented and repeat neither tag
// nor status, so only the first line has a place for the status word.
const char kGolfLines[] =
    "GOLF ..... %s B A long description that goes on and on, well past the\n"
    "                                       eighty column limit of a report line,\n"
    "                                       twice over.\n";

// Fills the status word up to the 8 characters of its column and puts it in place of the marker.
// Blocked gets one space, while Unlinked already has the full width.
std::string GolfLines(const char* word) {
  std::string padded = word;
  padded.resize(8, ' ');
  std::string text = kGolfLines;
  return text.replace(text.find("%s"), 2, padded);
}

class ReportsTest : public test::LinksFixture {
 protected:
  ReportsTest() { BuildDatabase(); }

  // Group letters and flag letters go through the same parser, so the two arguments are easily
  // swapped without a compile error. The same holds for the active and the passive link list.
  // Reports see the new area in order only after BuildAreaTable.
  void AddArea(const char* tag, const char* group, const char* flags, const char* description,
               LinkList active, LinkList passive, std::uint32_t state = 0) {
    AreaEntry area;
    area.tag = tag;
    area.group = ParseGroups(group);
    area.flags = ParseGroups(flags);
    area.description = description;
    area.activeLinks = std::move(active);
    area.passiveLinks = std::move(passive);
    area.state = state;
    db_.AddArea(std::move(area));
  }

  void BuildDatabase() {
    db_.AddOwnAddress({2, 201, 1, 0});
    db_.AddOwnAddress({3, 33, 1, 0});
    db_.AddNode({kAnn, "annpw", ParseGroups("AB"), 0, std::string("Ann Node")});
    db_.AddNode({kVera, "verapw", ParseGroups("A"), ParseGroups("VN"), std::nullopt});
    // Read after the own addresses are added, since it is set from them. ALPHA.ECHO links to it so
    // that a count of foreign links has an own link to leave out.
    const NetAddress main = db_.MainAddress;
    // GOLF is added first although it sorts late, so a report in order of addition would fail the
    // comparisons.
    AddArea("GOLF", "B", "",
            "A long description that goes on and on, well past the eighty column limit of a "
            "report line, twice over.",
            {}, {});
    AddArea("ALPHA.ECHO", "A", "U", "Alpha talk", {main, kAnn}, {});
    AddArea("BETA", "B", "", "", {}, {kAnn});
    AddArea("CEE.AREA", "C", "V", "Visible to all", {kAnn}, {});
    AddArea("DELTA", "D", "", "Hidden", {kAnn, kVera}, {});
    // Ann is on both lists here; the reports must show the area once, as linked, and not count it
    // as passive.
    AddArea("ECHO.E", "A", "", "Both lists", {kAnn}, {kAnn});
    AddArea("FOX", "A", "U", "Fox area", {}, {});
    AddArea("HOTEL", "Z", "U", "Passthru", {{2, 201, 300, 0}}, {}, kPassthru);
    db_.BuildAreaTable();
  }

};

TEST_F(ReportsTest, AvailableListsVisibleAreasAndBlocksTheOthers) {
  // With false as the fourth argument the report is only written to the work file and no mail is
  // made.
  ListAvailable(ctx_, "", kAnn, false, "");
  // Ann has groups A and B. CEE.AREA is outside them and shows only through its V flag, as Blocked
  // in spite of the link; DELTA is linked too but has no V and stays out. Available counts
  // ALPHA.ECHO, BETA, ECHO.E, FOX and GOLF, which makes 5. Linked are ALPHA.ECHO and ECHO.E,
  // passive is BETA.
  EXPECT_EQ(Response(), Heading("List of all areas available for node", kAnn) +
                            "ALPHA.ECHO Linked   A Alpha talk\n"
                            "BETA ..... Passive  B \n"
                            "CEE.AREA . Blocked  C Visible to all\n"
                            "ECHO.E ... Linked   A Both lists\n"
                            "FOX ...... Unlinked A Fox area\n" +
                            GolfLines("Unlinked") +
                            "---\n"
                            "Total available: 5\n"
                            "Total linked:    2\n"
                            "Total passive:   1\n");
  EXPECT_EQ(LogFile(), " + List request\n");
  EXPECT_FALSE(state_.NetmailWritten);
}

TEST_F(ReportsTest, NodeFlagVSeesEveryAreaButCountsOnlyItsGroups) {
  ListAvailable(ctx_, "", kVera, false, "");
  // All eight areas appear, but only the three of group A count as available. DELTA is linked to
  // this node and still shows as Blocked, so the linked total stays 0.
  EXPECT_EQ(Response(), Heading("List of all areas available for node", kVera) +
                            "ALPHA.ECHO Unlinked A Alpha talk\n"
                            "BETA ..... Blocked  B \n"
                            "CEE.AREA . Blocked  C Visible to all\n"
                            "DELTA .... Blocked  D Hidden\n"
                            "ECHO.E ... Unlinked A Both lists\n"
                            "FOX ...... Unlinked A Fox area\n" +
                            GolfLines("Blocked") +
                            "HOTEL .... Blocked  Z Passthru\n"
                            "---\n"
                            "Total available: 3\n"
                            "Total linked:    0\n"
                            "Total passive:   0\n");
}

TEST_F(ReportsTest, LinkedListsEveryLinkAndCountsEveryAreaOfTheGroups) {
  ListLinked(ctx_, "", kAnn, false, "");
  // Here the link decides and not the group, so CEE.AREA and DELTA are listed as Linked and bring
  // that total to 4. The available total still counts the five areas of groups A and B, including
  // FOX and GOLF, which are not listed.
  EXPECT_EQ(Response(), Heading("List of all areas linked to node", kAnn) +
                            "ALPHA.ECHO Linked   A Alpha talk\n"
                            "BETA ..... Passive  B \n"
                            "CEE.AREA . Linked   C Visible to all\n"
                            "DELTA .... Linked   D Hidden\n"
                            "ECHO.E ... Linked   A Both lists\n"
                            "---\n"
                            "Total available: 5\n"
                            "Total linked:    4\n"
                            "Total passive:   1\n");
  EXPECT_EQ(LogFile(), " + Query request\n");
}

TEST_F(ReportsTest, UnlinkedShowsPassiveAreasAsUnlinkedWithoutTotals) {
  ListUnlinked(ctx_, "", kAnn, false);
  // BETA is only passively linked and therefore belongs here. The tags are still filled up to ten
  // characters, although the longest tag listed has four.
  EXPECT_EQ(Response(), Heading("List of all unlinked/passive areas for node", kAnn) +
                            "BETA ..... Unlinked B \n"
                            "FOX ...... Unlinked A Fox area\n" +
                            GolfLines("Unlinked"));
  EXPECT_EQ(LogFile(), " + Unlinked request\n");
}

TEST_F(ReportsTest, AreaFlagVIsShownInTheUnlinkedList) {
  ListUnlinked(ctx_, "", kVera, false);
  // DELTA is the only area missing, because it is the only one this node is linked to. Areas
  // outside its group read Unlinked here, where the list of available areas calls them Blocked.
  EXPECT_EQ(Response(), Heading("List of all unlinked/passive areas for node", kVera) +
                            "ALPHA.ECHO Unlinked A Alpha talk\n"
                            "BETA ..... Unlinked B \n"
                            "CEE.AREA . Unlinked C Visible to all\n"
                            "ECHO.E ... Unlinked A Both lists\n"
                            "FOX ...... Unlinked A Fox area\n" +
                            GolfLines("Unlinked") + "HOTEL .... Unlinked Z Passthru\n");
}

TEST_F(ReportsTest, QueueListsTheNodesEntriesClosedOnesIncluded) {
  UplinkQueue queue;
  queue.entries.push_back({kAnn, {2, 201, 5, 0}, "NEW.AREA", "05-Jan-95@14:03:07", false});
  queue.entries.push_back({kVera, {2, 201, 5, 0}, "VERAS.AREA", "06-Jan-95@10:00:00", false});
  // The last field marks the entry as closed; it is listed all the same. VERAS.AREA is left out
  // because another node asked for it.
  queue.entries.push_back({kAnn, {1, 2, 3, 4}, "done.area", "07-Feb-96@01:02:03", true});
  ListQueue(ctx_, queue, "", kAnn, false);
  EXPECT_EQ(Response(), Heading("List of all queue areas for node", kAnn) +
                            "NEW.AREA at 2:201/5.0 - 05-Jan-95@14:03:07\n"
                            "done.area at 1:2/3.4 - 07-Feb-96@01:02:03\n");
  EXPECT_EQ(LogFile(), " + Queue request\n");

  // An empty queue still gives a heading, and the text of the earlier call is gone from the work
  // file.
  UplinkQueue empty;
  ListQueue(ctx_, empty, "", kAnn, false);
  EXPECT_EQ(Response(), Heading("List of all queue areas for node", kAnn));
}

TEST_F(ReportsTest, QueueShowsHowLongEachEntryWaitedWhereEntriesAge) {
  // A value above zero adds the age to each line. It does not filter: entries of 30 days and more
  // are still listed.
  db_.settings.QueueDays = 30;
  UplinkQueue queue;
  const NetAddress uplink{2, 201, 5, 0};
  // The clock stands at 22-Dec-26@03:04:05.
  queue.entries.push_back({kAnn, uplink, "OLD.AREA", "05-Jan-95@14:03:07", false});
  queue.entries.push_back({kAnn, uplink, "MONTH.AREA", "22-Nov-26@03:04:05", false});
  queue.entries.push_back({kAnn, uplink, "DAY.AREA", "21-Dec-26@03:04:05", false});
  // One second old gives 0 days, since only full days count. The next entry lies in the future and
  // also gives 0 instead of a negative age, and the last has no readable date and so no age.
  queue.entries.push_back({kAnn, uplink, "NEW.AREA", "22-Dec-26@03:04:04", false});
  queue.entries.push_back({kAnn, uplink, "AHEAD.AREA", "02-Jan-27@00:00:00", false});
  queue.entries.push_back({kAnn, uplink, "ODD.AREA", "yesterday", false});
  ListQueue(ctx_, queue, "", kAnn, false);
  EXPECT_EQ(Response(), Heading("List of all queue areas for node", kAnn) +
                            "OLD.AREA at 2:201/5.0 - 05-Jan-95@14:03:07 (11673 days)\n"
                            "MONTH.AREA at 2:201/5.0 - 22-Nov-26@03:04:05 (30 days)\n"
                            "DAY.AREA at 2:201/5.0 - 21-Dec-26@03:04:05 (1 day)\n"
                            "NEW.AREA at 2:201/5.0 - 22-Dec-26@03:04:04 (0 days)\n"
                            "AHEAD.AREA at 2:201/5.0 - 02-Jan-27@00:00:00 (0 days)\n"
                            "ODD.AREA at 2:201/5.0 - yesterday\n");
}

TEST_F(ReportsTest, ConnectedCountsForeignLinksOfFlaggedAreas) {
  // ALPHA.ECHO has two links, but the main address is our own, so 1 remains. FOX has none and is
  // listed with 0. HOTEL also has the U flag and a link, but as a passthru area it does not
  // appear.
  ListConnected(ctx_, kAllGroups);
  EXPECT_EQ(Response(),
            "1   alpha.echo\n"
            "0   fox\n");
  // Group B has only BETA and GOLF, neither with the U flag, so the result is empty.
  ListConnected(ctx_, ParseGroups("B"));
  EXPECT_EQ(Response(), "");
  ListConnected(ctx_, 0);
  EXPECT_EQ(Response(), "");
  EXPECT_EQ(LogFile(), "");
}

TEST_F(ReportsTest, SortByGroupOrdersTheLists) {
  AreaDatabase& db = db_;
  db.settings.SortByGroup = true;
  // The fixture has already built the table in tag order; without building it again the new
  // setting would not affect the report. Afterwards ECHO.E of group A comes before BETA of group
  // B.
  db.BuildAreaTable();
  ListLinked(ctx_, "", kAnn, false, "");
  EXPECT_EQ(Response(), Heading("List of all areas linked to node", kAnn) +
                            "ALPHA.ECHO Linked   A Alpha talk\n"
                            "ECHO.E ... Linked   A Both lists\n"
                            "BETA ..... Passive  B \n"
                            "CEE.AREA . Linked   C Visible to all\n"
                            "DELTA .... Linked   D Hidden\n"
                            "---\n"
                            "Total available: 5\n"
                            "Total linked:    4\n"
                            "Total passive:   1\n");
}

TEST_F(ReportsTest, WorkFileThatCannotBeCreatedSkipsTheReport) {
  // A directory in the work file's place makes creating it fail. Asking for the report to be sent,
  // as three of the calls do, does not avoid that failure, and no request line is logged either.
  ASSERT_TRUE(std::filesystem::create_directory(kResponseFile));
  ListAvailable(ctx_, "Ann Node", kAnn, true, "");
  ListLinked(ctx_, "Ann Node", kAnn, true, "");
  ListUnlinked(ctx_, "Ann Node", kAnn, true);
  ListConnected(ctx_, kAllGroups);
  const std::string failed = "fail(create) response.tmp\n";
  EXPECT_EQ(Console(), failed + failed + failed + failed);
  EXPECT_EQ(LogFile(), failed + failed + failed + failed);
  EXPECT_FALSE(state_.NetmailWritten);
}

// Sent reports read back from the netmail directory.
class SentReportsTest : public ReportsTest {
 protected:
  SentReportsTest() { MakeMailDirectories(); }

  // The message text the work file becomes: an empty line, its lines, the tear line.
  static std::vector<std::string> BodyOf(const std::string& file) {
    std::vector<std::string> lines{""};
    size_t start = 0;
    while (start < file.size()) {
      size_t end = file.find('\n', start);
      lines.push_back(file.substr(start, end - start));
      start = end + 1;
    }
    lines.push_back("");
    lines.push_back("--- Quorbel(OS/2) 0.42");
    return lines;
  }
};

TEST_F(SentReportsTest, SentReportsCarryTheirSubjects) {
  // A sent report is composed in memory: its text is the one the console form writes.
  ListAvailable(ctx_, "", kAnn, false, "");
  std::string available = Response();
  ListLinked(ctx_, "", kAnn, false, "");
  std::string linked = Response();
  // An empty last argument selects the default subject, while a given one replaces it, as the next
  // call shows.
  ListAvailable(ctx_, "Ann Node", kAnn, true, "");
  ListLinked(ctx_, "Ann Node", kAnn, true, "Notification report");
  ListUnlinked(ctx_, "Ann Node", kAnn, true);
  ListQueue(ctx_, UplinkQueue(), "Ann Node", kAnn, true);

  const char* subjects[] = {"Remote request operation report", "Notification report",
                            "Remote request operation report", "Remote request operation report"};
  for (int number = 2; number <= 5; ++number) {
    SCOPED_TRACE(number);
    test::TestMsg msg = Netmail(number);
    EXPECT_EQ(msg.fromName, "Quorbel");
    EXPECT_EQ(msg.toName, "Ann Node");
    EXPECT_EQ(msg.subject, subjects[number - 2]);
    EXPECT_EQ(msg.destNet, 201);
    EXPECT_EQ(msg.destNode, 100);
  }
  EXPECT_EQ(test::MsgLines(Netmail(2).text), BodyOf(available));
  EXPECT_EQ(test::MsgLines(Netmail(3).text), BodyOf(linked));
  EXPECT_TRUE(state_.NetmailWritten);
}

// A huge indent could make a report too large to hold in memory, so such a report goes through
// the work file; either way the parts carry the report's text, piece by piece.
TEST_F(SentReportsTest, HugeIndentReportsGoThroughTheWorkFileWithTheSameText) {
  // Sorted as numbers, because a directory is read in no fixed order and the parts must be joined
  // in the order they were written.
  auto numbers = [] {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("netmail")) {
      found.push_back(std::stoi(entry.path().stem().string()));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  // Neighbouring values, one on each side of the switch between memory and work file, so both ways
  // have to give the same result.
  for (std::int32_t indent : {4096, 4097}) {
    SCOPED_TRACE(indent);
    db_.settings.MsgLineIndent = indent;
    // A small part size forces the report to be split over several messages.
    db_.settings.MaxMsgPart = 1500;
    ListAvailable(ctx_, "", kAnn, false, "");
    const std::string report = Response();
    ASSERT_GT(report.size(), 4096u);
    std::vector<std::string> expected;  // the report's lines in message-line pieces
    for (size_t start = 0; start < report.size();) {
      const size_t end = report.find('\n', start);
      // An empty line gives no piece at all, which matches the empty lines skipped when the
      // messages are read back.
      for (size_t at = start; at < end; at += kMaxTextPiece) {
        expected.push_back(report.substr(at, std::min(kMaxTextPiece, end - at)));
      }
      start = end + 1;
    }
    // The second round finds the messages of the first still in the directory, so only numbers
    // that are new since this point are read.
    const std::vector<int> before = numbers();
    ListAvailable(ctx_, "Ann Node", kAnn, true, "");
    std::vector<std::string> sent;
    for (int number : numbers()) {
      if (std::find(before.begin(), before.end(), number) != before.end()) continue;
      for (const std::string& line : test::MsgLines(Netmail(number).text)) {
        // Skips what the mail adds around each part: empty lines, control lines and the tear line.
        // The report's own line of three dashes is not equal to the tear line and is kept.
        if (line.empty() || line[0] == '\x01' || line == "--- Quorbel(OS/2) 0.42") continue;
        sent.push_back(line);
      }
    }
    EXPECT_GT(numbers().size() - before.size(), 2u);
    EXPECT_EQ(sent, expected);
  }
}

TEST_F(SentReportsTest, NotifyAllSendsFromTheOwnAddressOfEachNodesZone) {
  // The new node is in zone 3, where the second own address applies. It has the N flag, as Vera
  // does; Ann lacks it and gets no report, so there are just messages 2 and 3.
  db_.AddNode({{3, 33, 5, 0}, "zedpw", ParseGroups("A"), ParseGroups("N"), std::nullopt});
  NotifyAll(ctx_);
  test::TestMsg vera = Netmail(2);
  EXPECT_EQ(vera.toName, "Sysop");
  EXPECT_EQ(vera.subject, "Notification report");
  EXPECT_EQ(vera.destNode, 200);
  EXPECT_EQ(vera.origNet, 201);
  EXPECT_EQ(vera.origNode, 1);
  EXPECT_EQ(test::MsgLines(vera.text), BodyOf(Heading("List of all areas linked to node", kVera) +
                                              "DELTA .... Linked   D Hidden\n"
                                              "---\n"
                                              "Total available: 3\n"
                                              "Total linked:    1\n"
                                              "Total passive:   0\n"));
  test::TestMsg zed = Netmail(3);
  EXPECT_EQ(zed.destNet, 33);
  EXPECT_EQ(zed.origNet, 33);
  EXPECT_EQ(zed.origNode, 1);
  EXPECT_EQ(test::MsgLines(zed.text).at(0), "\x01INTL 3:33/5.0 3:33/1.0");
  EXPECT_FALSE(test::FileExists("netmail/4.msg"));
  // The sender address chosen for the last node stays in force after the call.
  EXPECT_EQ(db_.SenderAddress, (NetAddress{3, 33, 1, 0}));
}

TEST_F(SentReportsTest, HelpSendsTheHelpFileItself) {
  test::WriteFile(kHelpFile, "Help text\n");
  SendHelp(ctx_, "Ann Node", kAnn);
  test::TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.toName, "Ann Node");
  EXPECT_EQ(msg.subject, "Remote request operation report");
  EXPECT_EQ(test::MsgLines(msg.text), BodyOf("Help text\n"));
  // The message is made straight from the help file, so no work file is created on the way.
  EXPECT_FALSE(test::FileExists(kResponseFile));
}

TEST_F(SentReportsTest, MissingHelpFileSendsNothing) {
  SendHelp(ctx_, "Ann Node", kAnn);
  // The request line is written before the file is opened, so it appears even though nothing is
  // sent. Only the failure is echoed to the console.
  EXPECT_EQ(LogFile(), " + Help request\nfido: fail(open) tolm.use\n");
  EXPECT_EQ(Console(), "fido: fail(open) tolm.use\n");
  EXPECT_FALSE(test::FileExists("netmail/2.msg"));
}

TEST(ReportNameTest, SysopNameOrSysop) {
  NodeEntry node;
  // A new entry has no sysop name, so the general name is used.
  EXPECT_EQ(ReportName(node), "Sysop");
  node.sysopName = "Ann Node";
  EXPECT_EQ(ReportName(node), "Ann Node");
}

}  // namespace
}  // namespace tolm
