// Queue entries whose uplink had no Node line: marked, written with their mark, asked once the
// uplink has one, and put back when that request cannot be sent.
#include "queue/unsent_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/main_config.h"
#include "links/links_fixture.h"
#include "support/test_util.h"

namespace tolm {
namespace {

constexpr NetAddress kAnn{2, 201, 100, 0};
constexpr NetAddress kBob{2, 201, 200, 0};
constexpr NetAddress kAsked{2, 201, 5, 0};  // has a Node line
constexpr NetAddress kLate{2, 201, 7, 0};   // has none

class UnsentRequestsTest : public test::LinksFixture {
 protected:
  UnsentRequestsTest() {
    db_.AddOwnAddress({2, 201, 1, 0});
    db_.AddNode({kAnn, "annpw", ParseGroups("A"), 0, std::nullopt});
    db_.AddNode({kBob, "bobpw", ParseGroups("A"), 0, std::nullopt});
    db_.AddNode({kAsked, "uppw", ParseGroups("A"), 0, std::nullopt});
    db_.BuildAreaTable();
  }
  void Queue(const NetAddress& requester, const NetAddress& uplink, const char* tag,
             bool unsent) {
    QueueEntry entry{requester, uplink, tag, "01-Nov-26@00:00:00", false};
    entry.unsent = unsent;
    queue_.Append(std::move(entry));
  }
  std::vector<std::string> Requested() const {
    std::vector<std::string> words;
    for (const AddressTags& request : db_.UplinkRequests) {
      for (const TagItem& item : request.tags) {
        words.push_back(AddressText(request.address) + " " + item.text);
      }
    }
    return words;
  }
  UplinkQueue queue_;
};

TEST_F(UnsentRequestsTest, MarkedEntriesAreAskedOnceTheirUplinkHasANodeLine) {
  Queue(kAnn, kAsked, "COMP.OS", true);
  Queue(kBob, kAsked, "comp.os", true);  // the same tag: one request line
  Queue(kAnn, kAsked, "SENT.ONE", false);
  Queue(kAnn, kLate, "LATE.ONE", true);  // still no Node line
  std::vector<UnsentAsked> asked = AskUnsentEntries(ctx_, queue_);
  EXPECT_EQ(Requested(), std::vector<std::string>{"2:201/5.0 COMP.OS"});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(queue_.QueueChanged);
  for (size_t i : {0u, 1u}) {
    EXPECT_FALSE(queue_.entries[i].unsent);
    EXPECT_EQ(queue_.entries[i].date, "22-Dec-26@03:04:05");
  }
  EXPECT_TRUE(queue_.entries[3].unsent);
  EXPECT_EQ(LogFile(), " * Uplink 2:201/5.0 has a Node line now: 2 queued requests asked of it\n");

  // A request that could not be written leaves them as they were, for the next run.
  UndoUnsentAsked(queue_, asked, kAsked);
  for (size_t i : {0u, 1u}) {
    EXPECT_TRUE(queue_.entries[i].unsent);
    EXPECT_EQ(queue_.entries[i].date, "01-Nov-26@00:00:00");
  }
}

TEST_F(UnsentRequestsTest, EntriesAtAnUplinkWithoutANodeLineAreMarkedWhenTheQueueIsWritten) {
  // An entry of an older queue file, without the mark.
  Queue(kAnn, kLate, "LATE.ONE", false);
  Queue(kAnn, kAsked, "COMP.OS", false);
  MarkUnsentEntries(db_, queue_);
  EXPECT_TRUE(queue_.entries[0].unsent);
  EXPECT_FALSE(queue_.entries[1].unsent);
  // Only a queue that changes anyway is written: the mark alone does not rewrite it.
  EXPECT_FALSE(queue_.QueueChanged);
  queue_.QueueChanged = true;
  ASSERT_TRUE(WriteQueue("tolm.que", queue_, ctx_));
  EXPECT_EQ(test::ReadFile("tolm.que"),
            "2:201/100.0 2:201/7.0 LATE.ONE 01-Nov-26@00:00:00 unsent\n"
            "2:201/100.0 2:201/5.0 COMP.OS 01-Nov-26@00:00:00\n");
  // Read back, the mark holds; any other fifth word is no mark.
  test::WriteFile("tolm.que", test::ReadFile("tolm.que") +
                                  "2:201/200.0 2:201/7.0 OTHER 01-Nov-26@00:00:00 x\n");
  UplinkQueue read;
  ReadQueue("tolm.que", read, ctx_);
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_TRUE(read.entries[0].unsent);
  EXPECT_FALSE(read.entries[1].unsent);
  EXPECT_FALSE(read.entries[2].unsent);
}

}  // namespace
}  // namespace tolm
