// Queue ageing at a fixed clock: which entries move to which uplink, which are dropped, the
// uplink requests and logs it leaves, the undoing of unsent moves and the drop notices.
#include "queue/queue_ageing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/main_config.h"
#include "links/links_fixture.h"
#include "links/notices.h"
#include "support/captured.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm {
namespace {

// The ageing tests fill an in-memory queue, run AgeQueue over it and compare the entries, the tags
// left in db_.UplinkRequests, the outcome and the log with what the clock at kNow demands. The
// outcome ties the later steps to the pass: it names entries by their position in queue_.entries,
// and UndoMoves, KeepEntriesOfPendingAreas and SendDropNotices take it together with the same
// queue, so positions must hold between the calls. Where both are used, pending areas are dealt
// with before unsent moves are undone. The last test stands apart and checks how the day limit is
// read from the configuration text.
constexpr NetAddress kAnn{2, 201, 100, 0};
constexpr NetAddress kBob{2, 201, 200, 0};
// The one requester in zone 3, needed to show that a notice picks the own address by zone.
constexpr NetAddress kZed{3, 33, 5, 0};
constexpr NetAddress kFirst{2, 201, 5, 0};   // every tag
constexpr NetAddress kSecond{2, 201, 6, 0};  // tags beginning with COMP.
constexpr NetAddress kThird{2, 201, 7, 0};   // the tags of third.lst
constexpr NetAddress kGone{2, 201, 9, 0};    // no longer an uplink

// The clock stands at 22-Dec-26@03:04:05; entries age after 30 days.
constexpr const char* kNow = "22-Dec-26@03:04:05";
// 51 days and three hours before the clock, well past the limit; the log of a move counts whole
// days and says 51.
constexpr const char* kOld = "01-Nov-26@00:00:00";
// One day and three hours before the clock, so entries with this date stay where they are.
constexpr const char* kYoung = "21-Dec-26@00:00:00";

class QueueAgeingTest : public test::LinksFixture {
 protected:
  QueueAgeingTest() {
    // One own address in zone 2 and one in zone 3: a notice to Ann leaves from 2:201/1, one to Zed
    // from 3:33/1.
    db_.AddOwnAddress({2, 201, 1, 0});
    db_.AddOwnAddress({3, 33, 1, 0});
    db_.AddNode({kAnn, "annpw", ParseGroups("A"), 0, std::string("Ann")});
    db_.AddNode({kBob, "bobpw", ParseGroups("A"), 0, std::nullopt});
    db_.AddNode({kZed, "zedpw", ParseGroups("A"), 0, std::nullopt});
    // An uplink needs a node line besides its place in the uplink list, or ageing passes it over.
    // kGone gets none here.
    for (const NetAddress& uplink : {kFirst, kSecond, kThird}) {
      db_.AddNode({uplink, "uppw", ParseGroups("A"), 0, std::nullopt});
    }
    // List order is search order: an aged entry is offered only to uplinks behind its present one.
    // FOO.BAR at kFirst fails the COMP. prefix and goes to kThird, while COMP.OS at kSecond has
    // just third.lst behind it, which lacks the tag, and is dropped.
    db_.uplinks = {{"*", kFirst}, {"COMP.", kSecond}, {"!third.lst", kThird}};
    db_.settings.QueueDays = 30;
    db_.BuildAreaTable();
    // The mask above names the file by this same relative path, and it is consulted during ageing,
    // so it has to exist before AgeQueue runs.
    test::WriteFile("third.lst", "FOO.BAR\n");
    MakeMailDirectories();
  }

  // Appends an open entry directly, without the duplicate and tag checks of AddQueueEntry, so
  // tests can queue patterns and double lines. Appending leaves QueueChanged clear; a set flag
  // after AgeQueue therefore comes from the ageing.
  void Queue(const NetAddress& requester, const NetAddress& uplink, const char* tag,
             const char* date) {
    queue_.Append(QueueEntry{requester, uplink, tag, date, false});
  }

  // The tags registered for uplink requests, as "uplink tag" words ("uplink -tag" for an
  // unlink).
  std::vector<std::string> Requested() const {
    std::vector<std::string> words;
    for (const AddressTags& request : db_.UplinkRequests) {
      for (const TagItem& item : request.tags) {
        words.push_back(AddressText(request.address) + " " + (item.value != 0 ? "" : "-") +
                        item.text);
      }
    }
    return words;
  }

  UplinkQueue queue_;
};

TEST_F(QueueAgeingTest, EachEntryMovesToTheNextAdmittingUplinkOrIsDropped) {
  enum class Then { Untouched, Moved, Dropped };
  struct Case {
    const char* what;
    NetAddress uplink;
    const char* tag;
    const char* date;
    Then then;
    NetAddress newUplink;
  } cases[] = {
      {"the next uplink's prefix admits it", kFirst, "COMP.OS", kOld, Then::Moved, kSecond},
      {"the prefix uplink is skipped for a list uplink", kFirst, "foo.bar", kOld, Then::Moved,
       kThird},
      {"no uplink behind the second admits it", kSecond, "COMP.OS", kOld, Then::Dropped, {}},
      {"the last uplink has none behind it", kThird, "FOO.BAR", kOld, Then::Dropped, {}},
      {"an uplink no longer configured: from the top", kGone, "COMP.OS", kOld, Then::Moved, kFirst},
      {"exactly thirty days", kFirst, "COMP.OS", "22-Nov-26@03:04:05", Then::Untouched, {}},
      {"thirty days and a second", kFirst, "COMP.OS", "22-Nov-26@03:04:04", Then::Moved, kSecond},
      {"a day old", kFirst, "COMP.OS", kYoung, Then::Untouched, {}},
      {"a century's digits away", kFirst, "COMP.OS", "05-Jan-95@14:03:07", Then::Moved, kSecond},
      {"ahead of a clock set back", kFirst, "COMP.OS", "02-Jan-27@00:00:00", Then::Untouched, {}},
      {"an unreadable date", kFirst, "COMP.OS", "32-Nov-26@00:00:00", Then::Untouched, {}},
      {"a date of another form", kFirst, "COMP.OS", "?", Then::Untouched, {}},
      {"a pattern is never asked of an uplink", kFirst, "COMP.*", kOld, Then::Dropped, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_ = UplinkQueue();
    db_.UplinkRequests.clear();
    Queue(kAnn, c.uplink, c.tag, c.date);
    AgeingOutcome outcome = AgeQueue(ctx_, queue_);
    const QueueEntry& entry = queue_.entries[0];
    switch (c.then) {
      case Then::Untouched:
        EXPECT_FALSE(queue_.QueueChanged);
        EXPECT_FALSE(entry.done);
        EXPECT_EQ(entry.uplink, c.uplink);
        EXPECT_EQ(entry.date, c.date);
        EXPECT_TRUE(outcome.moves.empty() && outcome.dropped.empty());
        EXPECT_TRUE(Requested().empty());
        break;
      case Then::Moved:
        EXPECT_TRUE(queue_.QueueChanged);
        EXPECT_FALSE(entry.done);
        EXPECT_EQ(entry.uplink, c.newUplink);
        EXPECT_EQ(entry.date, kNow);  // another thirty days from now on
        EXPECT_EQ(Requested(), std::vector<std::string>{AddressText(c.newUplink) + " " + c.tag});
        EXPECT_TRUE(outcome.dropped.empty());
        break;
      case Then::Dropped:
        EXPECT_TRUE(queue_.QueueChanged);
        EXPECT_TRUE(entry.done);
        EXPECT_EQ(entry.uplink, c.uplink);
        // The uplink last asked stops sending the area; a pattern was never asked of it.
        if (RequestableTag(c.tag)) {
          EXPECT_EQ(Requested(),
                    std::vector<std::string>{AddressText(c.uplink) + " -" + c.tag});
        } else {
          EXPECT_TRUE(Requested().empty());
        }
        ASSERT_EQ(outcome.dropped.size(), 1u);
        EXPECT_EQ(outcome.dropped[0].requester, kAnn);
        EXPECT_EQ(outcome.dropped[0].entries, std::vector<size_t>{0});
        break;
    }
  }
}

TEST_F(QueueAgeingTest, WithoutTheKeywordNoEntryAges) {
  // Zero is also what a configuration without the keyword gives, and a negative number has the
  // same effect: ageing is off. With a limit in force this entry would be dropped, as nothing
  // behind kSecond admits it.
  for (std::int32_t days : {0, -5}) {
    SCOPED_TRACE(days);
    db_.settings.QueueDays = days;
    queue_ = UplinkQueue();
    Queue(kAnn, kSecond, "COMP.OS", "05-Jan-95@14:03:07");
    AgeingOutcome outcome = AgeQueue(ctx_, queue_);
    EXPECT_TRUE(outcome.moves.empty() && outcome.dropped.empty());
    EXPECT_FALSE(queue_.QueueChanged);
    EXPECT_FALSE(queue_.entries[0].done);
  }
  // Checked after both rounds, so neither may have left a request or a log line.
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_EQ(LogFile(), "");
}

// Tags are compared without regard to case, so COMP.OS and comp.os moving to one uplink become one
// request in the spelling of the first. Each requester's move still has its own log line.
TEST_F(QueueAgeingTest, RequestersOfOneTagMovingTogetherMakeOneUplinkRequest) {
  Queue(kAnn, kFirst, "COMP.OS", kOld);
  Queue(kBob, kFirst, "comp.os", kOld);
  // This entry and the next already wait at kSecond and are 1 and 17 days old. They must not be
  // asked again just because a request to that uplink is being made.
  Queue(kBob, kSecond, "COMP.LANG", kYoung);
  Queue(kAnn, kSecond, "COMP.OLD", "05-Dec-26@00:00:00");
  AgeQueue(ctx_, queue_);
  EXPECT_EQ(queue_.entries[0].uplink, kSecond);
  EXPECT_EQ(queue_.entries[1].uplink, kSecond);
  EXPECT_EQ(Requested(), std::vector<std::string>{"2:201/6.0 COMP.OS"});
  EXPECT_EQ(LogFile(),
            " + Queue COMP.OS of 2:201/100.0 moved from 2:201/5.0 to 2:201/6.0 after 51 days\n"
            " + Queue comp.os of 2:201/200.0 moved from 2:201/5.0 to 2:201/6.0 after 51 days\n");
  // Moves go to the log file only, unlike drops, which the console shows too.
  EXPECT_EQ(Console(), "");
  // The request log gets the request's line once it went out.
  EXPECT_FALSE(test::FileExists("tolm-req.log"));
  ASSERT_TRUE(SendUplinkRequests(ctx_, kSecond, db_.UplinkRequests[0].tags));
  // The tag is written in lower case and padded to 48 columns: comp.os has 7 characters, so 41
  // blanks come before the address.
  EXPECT_EQ(test::ReadFile("tolm-req.log"), "comp.os" + std::string(48 - 7, ' ') + "2:201/6.0\n");
}

TEST_F(QueueAgeingTest, AnUplinkWithoutANodeLineIsSkipped) {
  db_.uplinks = {{"*", kFirst}, {"*", kGone}, {"COMP.", kSecond}};
  Queue(kAnn, kFirst, "COMP.OS", kOld);
  Queue(kBob, kFirst, "FOO.BAR", kOld);
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  // Never asked of 2:201/9, which no request could reach: on to the next, or dropped.
  EXPECT_EQ(queue_.entries[0].uplink, kSecond);
  EXPECT_TRUE(queue_.entries[1].done);
  EXPECT_EQ(Requested(), (std::vector<std::string>{"2:201/6.0 COMP.OS", "2:201/5.0 -FOO.BAR"}));
  ASSERT_EQ(outcome.dropped.size(), 1u);
}

TEST_F(QueueAgeingTest, DropsAndUnreadableDatesAreLogged) {
  Queue(kAnn, kThird, "FOO.BAR", kOld);
  Queue(kAnn, kFirst, "COMP.OS", "01-Xyz-26@00:00:00");
  AgeQueue(ctx_, queue_);
  // The 30 here is the QueueDays setting, not the age of the entry, which is 51 days.
  const std::string drop =
      " * Queue FOO.BAR of 2:201/100.0 dropped: no uplink supplied it in 30 days\n";
  // Lines come in queue order. The unreadable date is named in the log file alone, and its entry
  // stays open.
  EXPECT_EQ(LogFile(), drop +
                           " * Queue COMP.OS of 2:201/100.0 not aged: unreadable date "
                           "01-Xyz-26@00:00:00\n");
  EXPECT_EQ(Console(), drop);  // a drop is the sysop's to know
}

// Moving entry 0 would leave two open entries with the same requester, tag and uplink. It is
// closed where it stands instead, and the entry already at kSecond keeps its date, so its thirty
// days do not start again.
TEST_F(QueueAgeingTest, AMoveOntoTheSameOpenRequestClosesTheEntryInstead) {
  Queue(kAnn, kFirst, "COMP.OS", kOld);
  Queue(kAnn, kSecond, "comp.os", kYoung);  // asked of the second uplink already
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  EXPECT_TRUE(queue_.entries[0].done);
  EXPECT_EQ(queue_.entries[0].uplink, kFirst);
  EXPECT_FALSE(queue_.entries[1].done);
  EXPECT_EQ(queue_.entries[1].date, kYoung);
  EXPECT_TRUE(Requested().empty());
  EXPECT_TRUE(outcome.dropped.empty());  // the request stands: the node is told nothing
  EXPECT_EQ(LogFile(), " + Queue COMP.OS of 2:201/100.0 closed: asked of 2:201/6.0 already\n");
  EXPECT_FALSE(test::FileExists("tolm-req.log"));
}

// A move looks for the same open request at its new uplink as the pass has left the queue so far:
// moves and closings earlier in the pass count, and the first such entry in queue order is the one.
TEST_F(QueueAgeingTest, AMoveFindsTheOpenRequestAsThePassLeftIt) {
  struct Entry {
    NetAddress requester;
    NetAddress uplink;
    const char* tag;
    const char* date;
    bool done = false;
  };
  struct After {
    NetAddress uplink;
    bool done;
  };
  // In the first case entry 0 reaches kSecond first, so entry 1 finds it there and is closed for
  // position 0. In the third, entry 0 has left kFirst for kThird before entry 1, whose uplink is
  // no longer listed, starts from the top and takes kFirst. A closing counts as a move with
  // closedFor set, while a drop adds no move: the second case has two entries but one move.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<After> after;
    std::vector<std::optional<size_t>> closedFor;  // of each move, in the order of the moves
  } cases[] = {
      {"moved earlier in the pass: a duplicate",
       {{kAnn, kFirst, "COMP.OS", kOld}, {kAnn, kFirst, "comp.os", kOld}},
       {{kSecond, false}, {kFirst, true}},
       {std::nullopt, 0}},
      {"dropped earlier in the pass: no duplicate",
       {{kAnn, kSecond, "COMP.OS", kOld}, {kAnn, kFirst, "COMP.OS", kOld}},
       {{kSecond, true}, {kSecond, false}},
       {std::nullopt}},
      {"moved away earlier in the pass: no duplicate",
       {{kAnn, kFirst, "FOO.BAR", kOld}, {kAnn, kGone, "FOO.BAR", kOld}},
       {{kThird, false}, {kFirst, false}},
       {std::nullopt, std::nullopt}},
      {"the first of two open ones later in the queue",
       {{kAnn, kFirst, "COMP.OS", kOld},
        {kAnn, kSecond, "Comp.Os", kYoung},
        {kAnn, kSecond, "COMP.OS", kYoung}},
       {{kFirst, true}, {kSecond, false}, {kSecond, false}},
       {1}},
      {"another requester's or another tag's request is none",
       {{kAnn, kFirst, "COMP.OS", kOld},
        {kBob, kSecond, "COMP.OS", kYoung},
        {kAnn, kSecond, "COMP.OS2", kYoung}},
       {{kSecond, false}, {kSecond, false}, {kSecond, false}},
       {std::nullopt}},
      {"a done one is none",
       {{kAnn, kFirst, "COMP.OS", kOld}, {kAnn, kSecond, "COMP.OS", kYoung, true}},
       {{kSecond, false}, {kSecond, true}},
       {std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_ = UplinkQueue();
    for (const Entry& e : c.entries) {
      // Queue() makes open entries only, and the last case needs one that is done from the start.
      queue_.Append(QueueEntry{e.requester, e.uplink, e.tag, e.date, e.done});
    }
    AgeingOutcome outcome = AgeQueue(ctx_, queue_);
    ASSERT_EQ(queue_.entries.size(), c.after.size());
    for (size_t i = 0; i < c.after.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(queue_.entries[i].uplink, c.after[i].uplink);
      EXPECT_EQ(queue_.entries[i].done, c.after[i].done);
    }
    std::vector<std::optional<size_t>> closedFor;
    for (const QueueMove& move : outcome.moves) closedFor.push_back(move.closedFor);
    EXPECT_EQ(closedFor, c.closedFor);
  }
}

// Bob's drop at position 0 puts him first, although his second comes last in the queue. Inside a
// group the positions rise. SendDropNotices makes one message of a group, so this order is also
// that of the messages.
TEST_F(QueueAgeingTest, DropsAreGroupedByRequesterInTheOrderOfTheFirstDrop) {
  Queue(kBob, kThird, "FOO.BAR", kOld);
  Queue(kAnn, kSecond, "COMP.OS", kOld);
  Queue(kZed, kFirst, "COMP.*", kOld);
  Queue(kAnn, kThird, "FOO.BAR", kOld);
  Queue(kBob, kSecond, "COMP.NEW", kOld);
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  ASSERT_EQ(outcome.dropped.size(), 3u);
  EXPECT_EQ(outcome.dropped[0].requester, kBob);
  EXPECT_EQ(outcome.dropped[0].entries, (std::vector<size_t>{0, 4}));
  EXPECT_EQ(outcome.dropped[1].requester, kAnn);
  EXPECT_EQ(outcome.dropped[1].entries, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(outcome.dropped[2].requester, kZed);
  EXPECT_EQ(outcome.dropped[2].entries, (std::vector<size_t>{2}));
}

TEST_F(QueueAgeingTest, UnsentMovesArePutBack) {
  Queue(kAnn, kFirst, "COMP.OS", kOld);
  Queue(kAnn, kFirst, "COMP.OS", "02-Nov-26@00:00:00");  // a duplicate line of the file
  Queue(kBob, kFirst, "FOO.BAR", kOld);
  // No uplink stands behind kThird, so this one is dropped and the undo below must leave it alone.
  Queue(kBob, kThird, "BAZ", kOld);
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  ASSERT_EQ(queue_.entries[0].uplink, kSecond);
  ASSERT_TRUE(queue_.entries[1].done);  // closed for the first one's move
  ASSERT_EQ(queue_.entries[2].uplink, kThird);
  ASSERT_TRUE(queue_.entries[3].done);

  const std::string before = LogFile();
  // The last argument picks the moves by their new uplink. The log counts the one entry moved
  // there; the duplicate that is reopened with it is not counted.
  UndoMoves(ctx_, queue_, outcome, kSecond);
  EXPECT_EQ(LogFile(), before +
                           " * Request to 2:201/6.0 not sent: 1 queue entries stay where they "
                           "were, asked again next run\n");
  EXPECT_EQ(queue_.entries[0].uplink, kFirst);
  // The old date has to come back with the old uplink: with kNow the entry would wait another
  // thirty days instead of being asked again next run.
  EXPECT_EQ(queue_.entries[0].date, kOld);
  // It was closed because entry 0 stood at kSecond. With that move undone the reason is gone, so
  // it opens again.
  EXPECT_FALSE(queue_.entries[1].done);
  EXPECT_EQ(queue_.entries[1].uplink, kFirst);
  // The move to the other uplink and the drop stand.
  EXPECT_EQ(queue_.entries[2].uplink, kThird);
  EXPECT_EQ(queue_.entries[2].date, kNow);
  EXPECT_TRUE(queue_.entries[3].done);
}

TEST_F(QueueAgeingTest, EntriesOfAnAreaArrivingInTheRunArePutBackForTheCreation) {
  Queue(kAnn, kFirst, "COMP.OS", kOld);    // moved, its area arrives
  Queue(kAnn, kFirst, "comp.os", kOld);    // closed for that move
  Queue(kBob, kFirst, "COMP.OS", kOld);    // moved with Ann's: one request for both
  Queue(kBob, kSecond, "COMP.NEW", kOld);  // dropped, its area arrives
  Queue(kBob, kFirst, "COMP.LANG", kOld);  // moved, no area arrives
  Queue(kAnn, kThird, "FOO.BAR", kOld);    // dropped, no area arrives
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  db_.AddUplinkRequest(kSecond, "COMP.OS", 1);  // a request of the run's own for the tag
  ASSERT_EQ(Requested(),
            (std::vector<std::string>{"2:201/6.0 COMP.OS", "2:201/6.0 COMP.LANG",
                                      "2:201/6.0 -COMP.NEW", "2:201/6.0 COMP.OS",
                                      "2:201/7.0 -FOO.BAR"}));
  db_.PendingArea.push_back(PendingAreaEntry{"Comp.Os", 0});
  db_.PendingArea.push_back(PendingAreaEntry{"COMP.NEW", 0});

  KeepEntriesOfPendingAreas(ctx_, queue_, outcome);
  for (size_t i : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(queue_.entries[i].done);
    EXPECT_EQ(queue_.entries[i].date, kOld);
  }
  EXPECT_EQ(queue_.entries[0].uplink, kFirst);
  EXPECT_EQ(queue_.entries[2].uplink, kFirst);
  EXPECT_EQ(queue_.entries[3].uplink, kSecond);
  // The ageing's one request for COMP.OS is taken back, and so is the unlink of COMP.NEW, whose
  // area arrives; the run's own request and the unlink of FOO.BAR stay.
  EXPECT_EQ(Requested(), (std::vector<std::string>{"2:201/6.0 COMP.LANG", "2:201/6.0 COMP.OS",
                                                   "2:201/7.0 -FOO.BAR"}));
  ASSERT_EQ(outcome.unlinks.size(), 1u);
  EXPECT_EQ(outcome.unlinks[0].tag, "FOO.BAR");
  ASSERT_EQ(outcome.moves.size(), 1u);
  EXPECT_EQ(outcome.moves[0].entry, 4u);
  ASSERT_EQ(outcome.dropped.size(), 1u);
  EXPECT_EQ(outcome.dropped[0].requester, kAnn);
  EXPECT_EQ(outcome.dropped[0].entries, std::vector<size_t>{5});

  // An unsent request then puts back only the move that is left.
  UndoMoves(ctx_, queue_, outcome, kSecond);
  EXPECT_EQ(queue_.entries[4].uplink, kFirst);
  EXPECT_FALSE(queue_.entries[1].done);

  // A request that held nothing but the taken-back tag is not sent at all.
  db_.UplinkRequests.clear();
  queue_ = UplinkQueue();
  Queue(kAnn, kFirst, "COMP.OS", kOld);
  outcome = AgeQueue(ctx_, queue_);
  KeepEntriesOfPendingAreas(ctx_, queue_, outcome);
  EXPECT_TRUE(db_.UplinkRequests.empty());
}

TEST_F(QueueAgeingTest, EachRequesterIsToldOnceOfAllItsDroppedTags) {
  Queue(kAnn, kThird, "FOO.BAR", kOld);
  Queue(kZed, kSecond, "COMP.OS", "05-Jan-95@14:03:07");
  Queue(kAnn, kFirst, "COMP.*", "10-Nov-26@12:00:00");
  Queue(kAnn, kSecond, "COMP.NEW", kYoung);
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  SendDropNotices(ctx_, queue_, outcome);

  auto body = [](std::vector<std::string> lines) {
    lines.push_back("");
    lines.push_back("--- Quorbel(OS/2) 0.42");
    return lines;
  };
  test::TestMsg ann = Netmail(2);
  EXPECT_EQ(ann.fromName, "Quorbel");
  EXPECT_EQ(ann.toName, "Sysop");
  EXPECT_EQ(ann.subject, "Area request dropped");
  EXPECT_EQ(ann.attribute, 0x0001);
  EXPECT_EQ(ann.origNet, 201);
  EXPECT_EQ(ann.origNode, 1);
  EXPECT_EQ(ann.destNet, 201);
  EXPECT_EQ(ann.destNode, 100);
  EXPECT_TRUE(ann.terminated);
  EXPECT_EQ(
      test::MsgLines(ann.text),
      body({"", "No uplink of 2:201/1.0 supplied these areas within 30 days;",
            "your requests for them were dropped:", "",
            " FOO.BAR, requested " + std::string(kOld) + "; unlinked at uplink 2:201/7.0",
            " COMP.*, requested 10-Nov-26@12:00:00"}));

  // A node of another zone hears from the own address of that zone, which the text names.
  test::TestMsg zed = Netmail(3);
  EXPECT_EQ(zed.origNet, 33);
  EXPECT_EQ(zed.origNode, 1);
  EXPECT_EQ(zed.destNet, 33);
  EXPECT_EQ(zed.destNode, 5);
  EXPECT_EQ(
      test::MsgLines(zed.text),
      body({"\x01INTL 3:33/5.0 3:33/1.0", "",
            "No uplink of 3:33/1.0 supplied these areas within 30 days;",
            "your requests for them were dropped:", "",
            " COMP.OS, requested 05-Jan-95@14:03:07; unlinked at uplink 2:201/6.0"}));
  EXPECT_FALSE(test::FileExists("netmail/4.msg"));
  EXPECT_EQ(db_.SenderAddress, db_.MainAddress);
  EXPECT_TRUE(state_.NetmailWritten);
}

// A dropped tag is unlinked at the uplink asked last only when nothing else waits for it there,
// the hub does not carry it, and the uplink was ever asked.
TEST_F(QueueAgeingTest, ADropUnlinksATagOnlyWhereNothingElseWaitsForIt) {
  struct Case {
    const char* what;
    bool youngAtSameUplink;
    bool carried;
    bool unsent;
    std::vector<std::string> requested;
  } cases[] = {
      {"two requesters dropped together: one unlink", false, false, false,
       {"2:201/6.0 -COMP.OS"}},
      {"another requester still waits there", true, false, false, {}},
      {"the hub carries the area", false, true, false, {}},
      {"the request never went out", false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_ = UplinkQueue();
    db_.UplinkRequests.clear();
    db_.squishOnlyTags.clear();
    if (c.carried) db_.squishOnlyTags.insert(NameKey("COMP.OS"));
    Queue(kAnn, kSecond, "COMP.OS", kOld);
    Queue(kBob, kSecond, "comp.os", kOld);
    queue_.entries[0].unsent = queue_.entries[1].unsent = c.unsent;
    if (c.youngAtSameUplink) Queue(kZed, kSecond, "COMP.OS", kYoung);
    AgeingOutcome outcome = AgeQueue(ctx_, queue_);
    EXPECT_EQ(outcome.dropped.size(), 2u);
    EXPECT_EQ(Requested(), c.requested);
    EXPECT_EQ(outcome.Unlinked(queue_.entries[1]), !c.requested.empty());
  }
}

// An unlink that cannot be sent puts its drops back, to be dropped and unlinked again next run.
TEST_F(QueueAgeingTest, AnUnsentUnlinkPutsItsDropsBack) {
  Queue(kAnn, kSecond, "COMP.OS", kOld);
  Queue(kBob, kThird, "FOO.BAR", kOld);
  AgeingOutcome outcome = AgeQueue(ctx_, queue_);
  ASSERT_EQ(outcome.unlinks.size(), 2u);
  UndoMoves(ctx_, queue_, outcome, kSecond);
  EXPECT_FALSE(queue_.entries[0].done);
  EXPECT_TRUE(queue_.entries[1].done);
  ASSERT_EQ(outcome.dropped.size(), 1u);
  EXPECT_EQ(outcome.dropped[0].requester, kBob);
  ASSERT_EQ(outcome.unlinks.size(), 1u);
  EXPECT_EQ(outcome.unlinks[0].uplink, kThird);
  EXPECT_NE(LogFile().find(" * Unlink request to 2:201/6.0 not sent: 1 dropped queue entries "
                           "kept, dropped again next run\n"),
            std::string::npos)
      << LogFile();
}

// A keyword without a number and a text without the keyword both give 0, which turns ageing off,
// and neither prints anything.
TEST(QueueDaysKeywordTest, IsReadAsANumber) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"QueueDays 30\n", 30},
      {"queuedays 7\n", 7},
      {"QueueDays\n", 0},
      {"", 0},
  };
  for (const auto& [text, days] : cases) {
    SCOPED_TRACE(text);
    test::CapturedLog capture;
    // A new database for each text, so a value read before cannot hide a keyword that was not
    // taken.
    AreaDatabase db;
    ParseMainConfig(text, db, capture.log);
    EXPECT_EQ(db.settings.QueueDays, days);
    EXPECT_EQ(capture.out(), "");
  }
  EXPECT_EQ(MainConfigKeyword("QueueDays 30"), "QueueDays");
}

}  // namespace
}  // namespace tolm
