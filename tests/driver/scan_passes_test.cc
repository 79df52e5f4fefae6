// The BadArea scan pass: what it offers, what it leaves for deletion and when.
#include "driver/scan_passes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "links/links_fixture.h"
#include "support/fido_codec.h"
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

TEST_F(BadAreaScanTest, PointMessagesAreLeftForDeletionNotDeleted) {
  db_.BadAreaPath = "bad";
  BadMsg("bad/1.msg", "\001FMPT 1\rAREA:NEW.ECHO\r");
  BadMsg("bad/2.MSG", "AREA:NODE.ECHO\r");  // from the node: no rule
  BadMsg("bad/3.msg", "\001FMPT 1\rAREA:new.echo\r");
  WriteFile("bad/4.txt", "AREA:X\r");
  ScanBadArea(ctx_, queue_, outcome_);
  EXPECT_EQ(outcome_.toDelete, (std::vector<std::string>{"bad/1.msg", "bad/3.msg"}));
  EXPECT_EQ(outcome_.toDeleteTags, (std::vector<std::string>{"NEW.ECHO", "new.echo"}));
  EXPECT_TRUE(FileExists("bad/1.msg"));
  ASSERT_EQ(db_.PendingArea.size(), 1u);
  EXPECT_EQ(LogFile(),
            "Scanning bad\n"
            " ! BadMsg 2:50/10.1 NEW.ECHO\n"
            " + Created Area NEW.ECHO for 2:50/10.1\n"
            " ! BadMsg 2:50/10.0 NODE.ECHO\n"
            " ! BadMsg 2:50/10.1 new.echo\n"
            " + Created Area new.echo for 2:50/10.1\n");
}

TEST_F(BadAreaScanTest, NoUsablePathScansNothing) {
  // A message at the root would be found if an empty path were scanned as "/*.MSG".
  for (const char* path : {"", "missing"}) {
    SCOPED_TRACE(path);
    db_.BadAreaPath = std::string(path);
    ScanBadArea(ctx_, queue_, outcome_);
    EXPECT_TRUE(outcome_.toDelete.empty());
  }
  db_.BadAreaPath.reset();
  ScanBadArea(ctx_, queue_, outcome_);
  // A path that names no directory is told, as the netmail scan tells it.
  EXPECT_EQ(LogFile(), "Scanning \nScanning missing\nfido: fail(open) missing\nScanning \n");
}

TEST_F(BadAreaScanTest, OnlyMessagesOfCreatedAreasAreDeleted) {
  outcome_.toDelete = {"bad/1.msg", "bad/2.msg", "bad/3.msg"};
  outcome_.toDeleteTags = {"NEW.ECHO", "NOT.CREATED", "new.echo"};
  CreatedAreaList created = {{"New.Echo", {2, 50, 10, 1}}};
  KeepCreatedOnly(outcome_, created);
  EXPECT_EQ(outcome_.toDelete, (std::vector<std::string>{"bad/1.msg", "bad/3.msg"}));
  EXPECT_EQ(outcome_.toDeleteTags, (std::vector<std::string>{"NEW.ECHO", "new.echo"}));
  KeepCreatedOnly(outcome_, {});
  EXPECT_TRUE(outcome_.toDelete.empty());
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
