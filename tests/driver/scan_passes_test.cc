// The BadArea scan pass: what it offers, what it leaves for deletion and when.
#include "driver/scan_passes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "links/links_fixture.h"
#include "support/fido_codec.h"
#include "support/squish_writer.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::FileExists;
using test::WriteFile;

class BadAreaScanTest : public test::LinksFixture {
 protected:
  BadAreaScanTest() {
    db_.AddOwnAddress({2, 50, 1, 0});
    db_.BuildAreaTable();
    AutoCreateRule rule;
    rule.uplink = {2, 50, 10, 1};
    rule.areaMask = "*";
    rule.basePath = "msgbase";
    rule.naming = "HPFS";
    db_.autoCreateRules.push_back(rule);
  }

  void BadMsg(const std::string& path, const std::string& text) {
    test::TestMsg msg;
    msg.origNet = 50;
    msg.origNode = 10;
    msg.text = text;
    WriteFile(path, test::EncodeMsg(msg));
  }

  UplinkQueue queue_;
  ScanOutcome outcome_;
};

// A point's message stays as a node's does: the tosser tosses it into the new area, and
// deleted it would be lost.
TEST_F(BadAreaScanTest, PointMessagesStayInTheBase) {
  db_.BadAreaPath = "bad";
  BadMsg("bad/1.msg", "\001FMPT 1\rAREA:NEW.ECHO\r");
  BadMsg("bad/2.MSG", "AREA:NODE.ECHO\r");  // from the node: no rule
  BadMsg("bad/3.msg", "\001FMPT 1\rAREA:new.echo\r");
  WriteFile("bad/4.txt", "AREA:X\r");
  ScanBadArea(ctx_, queue_);
  for (const char* path : {"bad/1.msg", "bad/2.MSG", "bad/3.msg"}) {
    EXPECT_TRUE(FileExists(path)) << path;
  }
  ASSERT_EQ(db_.PendingArea.size(), 1u);
  EXPECT_EQ(LogFile(),
            "Scanning bad\n"
            " ! BadMsg 2:50/10.1 NEW.ECHO\n"
            " + Created Area NEW.ECHO for 2:50/10.1\n"
            " ! BadMsg 2:50/10.0 NODE.ECHO\n"
            " ! BadMsg 2:50/10.1 new.echo\n"
            " + Created Area new.echo for 2:50/10.1\n");
}

// "BadArea BAD badarea -$": the tosser keeps bad mail in the Squish base badarea.sqd, whose
// headers hold the whole sender and whose texts begin with the "AREA:" line. It is only read.
TEST_F(BadAreaScanTest, SquishBaseIsReadAndLeftAsItIs) {
  db_.BadAreaPath = "badarea";
  db_.BadAreaSquish = true;
  test::SquishWriter base;
  test::SquishMessage point;
  point.origin[0] = 0;  // a header without a zone: the main one
  point.origin[1] = 50;
  point.origin[2] = 10;
  point.origin[3] = 1;
  point.control = "\001MSGID: 2:50/10.1 1234abcd";
  point.text = "AREA:NEW.ECHO\rHello\r";
  base.Add(point);
  test::SquishMessage node = point;
  node.origin[3] = 0;
  node.text = "\001PID: x\rAREA:NODE.ECHO\rHello\r";  // a kludge in the text comes first too
  base.Add(node);
  test::SquishMessage late = point;
  late.text = "Hello\rAREA:LATE.ECHO\r";  // no AREA: line first: nothing
  base.Add(late);
  base.WriteFiles("badarea");
  const std::string data = test::ReadFile("badarea.sqd");
  const std::string index = test::ReadFile("badarea.sqi");
  ScanBadArea(ctx_, queue_);
  ASSERT_EQ(db_.PendingArea.size(), 1u);
  EXPECT_EQ(db_.PendingArea[0].tag, "NEW.ECHO");
  EXPECT_EQ(LogFile(),
            "Scanning badarea\n"
            "fido: MSGID:  2:50/10.1\n"
            " ! BadMsg 2:50/10.1 NEW.ECHO\n"
            " + Created Area NEW.ECHO for 2:50/10.1\n"
            "fido: MSGID:  2:50/10.1\n"
            " ! BadMsg 2:50/10.0 NODE.ECHO\n"
            "fido: MSGID:  2:50/10.1\n");
  EXPECT_EQ(test::ReadFile("badarea.sqd"), data);
  EXPECT_EQ(test::ReadFile("badarea.sqi"), index);
}

// No base yet is an empty BadArea; one that does not check out is said, not passed over.
TEST_F(BadAreaScanTest, SquishBaseMissingOrGarbled) {
  db_.BadAreaPath = "badarea";
  db_.BadAreaSquish = true;
  ScanBadArea(ctx_, queue_);
  WriteFile("badarea.sqd", "garbage");
  WriteFile("badarea.sqi", "");
  ScanBadArea(ctx_, queue_);
  EXPECT_TRUE(db_.PendingArea.empty());
  EXPECT_EQ(LogFile(),
            "Scanning badarea\n"
            "Scanning badarea\n"
            "ERROR: BadArea base badarea cannot be read (no base header)\n");
}

TEST_F(BadAreaScanTest, NoUsablePathScansNothing) {
  // A message at the root would be found if an empty path were scanned as "/*.MSG".
  for (const char* path : {"", "missing"}) {
    SCOPED_TRACE(path);
    db_.BadAreaPath = std::string(path);
    ScanBadArea(ctx_, queue_);
  }
  db_.BadAreaPath.reset();
  ScanBadArea(ctx_, queue_);
  // A path that names no directory is told, as the netmail scan tells it.
  EXPECT_EQ(LogFile(), "Scanning \nScanning missing\nfido: fail(open) missing\nScanning \n");
  EXPECT_TRUE(db_.PendingArea.empty());
}

// The request netmail to 2:50/99 could not be written: what this run queued for it goes, and
// the requests that queued it stay unmarked; the older entry and another uplink's stay.
TEST_F(BadAreaScanTest, UnsentUplinkRequestDropsItsNewEntriesAndLeavesTheirRequestsUnmarked) {
  const NetAddress uplink{2, 50, 99, 0};
  const NetAddress other{2, 50, 98, 0};
  const NetAddress node{2, 50, 20, 0};
  queue_.Append(QueueEntry{node, uplink, "OLD.AREA", "01-Jan-95@10:00:00"});
  queue_.Append(QueueEntry{node, uplink, "NEW.A", "05-Jan-95@14:03:07"});
  queue_.Append(QueueEntry{node, other, "NEW.B", "05-Jan-95@14:03:07"});
  queue_.Append(QueueEntry{node, uplink, "NEW.C", "05-Jan-95@14:03:07"});
  outcome_.toMark = {{"netmail/1.msg", {}, 1, 2},
                     {"netmail/2.msg", {}, 2, 3},
                     {"netmail/3.msg", {}, 3, 4},
                     {"netmail/4.msg", {}, 4, 4}};
  DropUnsentRequests(ctx_, queue_, outcome_, uplink, 1);
  std::vector<bool> done;
  for (const QueueEntry& entry : queue_.entries) done.push_back(entry.done);
  EXPECT_EQ(done, (std::vector<bool>{false, true, false, true}));
  std::vector<std::string> marked;
  for (const HandledRequest& request : outcome_.toMark) marked.push_back(request.path);
  EXPECT_EQ(marked, (std::vector<std::string>{"netmail/2.msg", "netmail/4.msg"}));
  EXPECT_EQ(LogFile(),
            " * Request to 2:50/99.0 not sent: 2 queue entries dropped, asked again next run\n");
}

}  // namespace
}  // namespace tolm
