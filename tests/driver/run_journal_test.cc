/*
 * Checks the run journal first as text, then as work to be done. JournalText writes a RunJournal
 * as one step to a line, and ParseJournal takes that text back only if it is whole, from its
 * heading to its end line. Most tests go through both and compare the texts, so that names with
 * blanks or line ends survive. The last one hands the parsed journal to CarryOutJournal, which
 * moves its rescans to a file of pending ones, and CarryOutRescans then works from that file.
 */
#include "driver/run_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "support/captured.h"
#include "support/squish_writer.h"
#include "support/test_util.h"

namespace tolm {
namespace {

// Names from outside (message files are named by whoever drops them) must come back exactly
// and never make a step of their own.
TEST(RunJournalTest, HostileNamesReadBackExactlyAndMakeNoStep) {
  RunJournal journal;
  journal.renames.push_back({"dir with blank/tolm.tmp", "dir with blank/tolm.cfg"});
  // An offset of -1 goes with mail that has a staged file of its own; the spooled kind passes an
  // empty name and gives offset and size instead.
  auto staged = [&](const char* from, const char* to, bool packet, std::int64_t offset = -1,
                    std::int64_t size = 0) {
    StagedMail mail;
    mail.stagedPath = from;
    mail.finalPath = to;
    mail.packet = packet;
    mail.spoolOffset = offset;
    mail.spoolSize = size;
    journal.mail.push_back(mail);
  };
  journal.spool = "spool dir/tolm.spl";
  staged("netmail/tolm1.stg", "netmail/2.msg", false);
  staged("outbound/tolm2.stg", "outbound/00000001.PKT", true);
  // Mail without a name is known by its bytes' place in the spool.
  staged("", "net mail/3.msg", false, 0, 560);
  // The offset follows on from the 560 bytes before it, and the size is too large for 32 bits, so
  // a narrower type would show up in the text.
  staged("", "outbound/00000002.PKT", true, 560, 1234567890123);
  // Written raw, the line end in this name would put a delete step for tolm.cfg on a line of its
  // own; as %0A it stays inside the mark.
  journal.marks.push_back({"netmail/1.msg\ndelete tolm.cfg", {"rescan A 2:50/10.0\n"}});
  // The percent sign is escaped as well. Otherwise %41 in a real name would come back as the
  // letter A.
  journal.marks.push_back({"netmail/%41 \t\x7f.msg", {}});
  journal.rescanSize = 1234;
  journal.deletes.push_back("bad/9.msg");
  const std::string text = JournalText(journal);
  // The order is that of JournalText, not of the calls above: the spool is named before the mail
  // that lies in it, and each rescan line follows the mark it belongs to.
  EXPECT_EQ(text,
            "tolm journal 1\n"
            "rename dir%20with%20blank/tolm.tmp dir%20with%20blank/tolm.cfg\n"
            "spool spool%20dir/tolm.spl\n"
            "netmail netmail/tolm1.stg netmail/2.msg\n"
            "packet outbound/tolm2.stg outbound/00000001.PKT\n"
            "netmail-spooled 0 560 net%20mail/3.msg\n"
            "packet-spooled 560 1234567890123 outbound/00000002.PKT\n"
            "mark netmail/1.msg%0Adelete%20tolm.cfg\n"
            "rescan rescan%20A%202:50/10.0%0A\n"
            "mark netmail/%2541%20%09%7F.msg\n"
            "rescan-size 1234\n"
            "delete bad/9.msg\n"
            "end\n");
  RunJournal back;
  ASSERT_TRUE(ParseJournal(text, back));
  // Writing the parsed journal again also covers the fields that are not compared one by one
  // below.
  EXPECT_EQ(JournalText(back), text);
  ASSERT_EQ(back.marks.size(), 2u);
  EXPECT_EQ(back.marks[0].path, "netmail/1.msg\ndelete tolm.cfg");
  EXPECT_EQ(back.marks[0].rescanLines, std::vector<std::string>{"rescan A 2:50/10.0\n"});
  EXPECT_TRUE(back.mail[1].packet);
  EXPECT_EQ(back.rescanSize, 1234);
}

// Held answers still to be named stand in the journal before the marks, and read back; a
// step without both names is no journal's.
TEST(RunJournalTest, HeldAnswersReadBackBeforeTheMarks) {
  RunJournal journal;
  journal.held.push_back({"cfg dir/tolm.hld/20261224T100000-0001.stg",
                          "cfg dir/tolm.hld/20261224T100000-0001.hld"});
  journal.marks.push_back({"netmail/1.msg", {}});
  const std::string text = JournalText(journal);
  EXPECT_EQ(text,
            "tolm journal 1\n"
            "held cfg%20dir/tolm.hld/20261224T100000-0001.stg "
            "cfg%20dir/tolm.hld/20261224T100000-0001.hld\n"
            "mark netmail/1.msg\n"
            "rescan-size -1\n"
            "end\n");
  RunJournal back;
  ASSERT_TRUE(ParseJournal(text, back));
  ASSERT_EQ(back.held.size(), 1u);
  EXPECT_EQ(back.held[0].final, "cfg dir/tolm.hld/20261224T100000-0001.hld");
  EXPECT_FALSE(back.Empty());
  // The second text has two blanks after held, so its first name is there but empty, and that is
  // refused like a missing one.
  for (const char* refused : {"tolm journal 1\nheld only.stg\nend\n",
                              "tolm journal 1\nheld  x.hld\nend\n"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(ParseJournal(refused, back));
  }
}

TEST(RunJournalTest, AnythingButAWholeJournalIsRefused) {
  RunJournal empty;
  const std::string whole = JournalText(empty);
  // An end without its line end counts as cut off, and %2 is half an escape. The robot-rescan
  // lines fail on a 2 where the others have 1 after the base path, on a count of -5 and on the
  // missing last address.
  const char* const refused[] = {
      "",
      "tolm journal 1\n",  // no end: cut off
      "tolm journal 2\nend\n",
      "tolm journal 1\nrename onlyone\nend\n",
      "tolm journal 1\nrescan before-any-mark\nend\n",
      "tolm journal 1\ndelete bad%2\nend\n",
      "tolm journal 1\nend\ndelete after-the-end\n",
      "tolm journal 1\nend",
      "tolm journal 1\nrobot-rescan A 2:50/10 5 0 msg/a 2 out 2 2:50/1\nend\n",
      "tolm journal 1\nrobot-rescan A 2:50/10 -5 0 msg/a 1 out 2 2:50/1\nend\n",
      "tolm journal 1\nrobot-rescan A 2:50/10 5 0 msg/a 1 out 2\nend\n",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    // A new journal for each text, so that nothing read from one refused text can reach the next.
    RunJournal journal;
    EXPECT_FALSE(ParseJournal(text, journal));
  }
  RunJournal journal;
  EXPECT_TRUE(ParseJournal(whole, journal));
  // A journal without steps is still a valid one: being read and being empty are separate answers.
  EXPECT_TRUE(journal.Empty());
}

// A run killed after its save leaves its rescans in the journal; the next run, which has read
// no configuration yet, carries them out from what the journal holds.
TEST(RunJournalTest, RescansReadBackAndAreCarriedOutFromTheJournalAlone) {
  test::TempDir dir;
  test::SquishWriter writer;
  for (int n = 1; n <= 3; ++n) {
    test::SquishMessage m;
    m.subject = "S" + std::to_string(n);
    m.text = "Text\r";
    writer.Add(m);
  }
  writer.WriteFiles(dir.File("my base"));
  // The file is written only so that the outbound directory exists.
  test::WriteFile(dir.File("out/.keep"), "");
  RunJournal journal;
  RescanOrder order;
  order.tag = "COMP.OS";
  order.node = NetAddress{2, 50, 10, 0};
  // Fewer than the three messages in the base, so the limit shows in the number sent.
  order.maxCount = 2;
  order.basePath = dir.File("my base");
  order.squish = true;
  order.outbound = dir.File("out");
  order.homeZone = 2;
  order.ours = NetAddress{2, 50, 1, 0};
  journal.rescans.push_back(order);
  const std::string text = JournalText(journal);
  RunJournal back;
  ASSERT_TRUE(ParseJournal(text, back));
  EXPECT_EQ(JournalText(back), text);
  ASSERT_EQ(back.rescans.size(), 1u);
  EXPECT_EQ(back.rescans[0].basePath, order.basePath);
  EXPECT_EQ(back.rescans[0].ours, order.ours);
  EXPECT_FALSE(back.Empty());

  test::CapturedLog capture;
  // Left empty on purpose: base path, outbound, home zone and our address must all come from the
  // order.
  AreaDatabase db;
  FixedClock clock{LocalTime{2026, 0, 2, 3, 4, 5}};
  RunState state;
  RunContext ctx{db, capture.log, clock, state};
  test::ScopedChdir chdir(dir.path());
  test::WriteFile(dir.File("tolm.jnl"), text);
  CarryOutJournal(ctx, back, dir.File("tolm.jnl"));
  EXPECT_FALSE(test::FileExists(dir.File("tolm.jnl")));
  // The journal hands its rescans on to the pending ones, which the run sends at its end.
  EXPECT_NE(test::ReadFile(dir.File("tolm.rsq")).find("\norder COMP.OS 2:50/10.0 2 0 "),
            std::string::npos);
  // No orders are passed in, so the 2 messages can only come from the pending file, which is
  // removed once it has been worked off.
  EXPECT_EQ(CarryOutRescans(ctx, {}), 2);
  EXPECT_FALSE(test::FileExists(dir.File("tolm.rsq")));
  // The name is net and node in hexadecimal, four digits each: 50 is 0032 and 10 is 000a.
  const std::string flow = test::ReadFile(dir.File("out/0032000a.flo"));
  ASSERT_EQ(flow.substr(0, 1), "^");
  // Strips the leading ^ and the line end, which leaves the path of the packet or bundle to send;
  // this works only while the flow file holds a single line.
  EXPECT_TRUE(test::FileExists(flow.substr(1, flow.size() - 2)));
}

}  // namespace
}  // namespace tolm
