// The count of runs that began to finish a journal, and the journal given up at the bound.
#include "driver/journal_attempts.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/run_journal.h"
#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

class JournalAttemptsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  const std::string journal = dir.File("tolm.jnl");
  test::CapturedLog capture;
  AreaDatabase db;
  FixedClock clock{LocalTime{}};
  RunState state;
  RunContext ctx{db, capture.log, clock, state};
};

TEST_F(JournalAttemptsTest, OnlyACountReadsAsOne) {
  EXPECT_EQ(JournalAttempts(journal), 0);
  const std::pair<const char*, int> cases[] = {
      {"2\n", 2}, {"3", 3}, {"", 0}, {"x\n", 0}, {"-1\n", 0}, {"2 2\n", 0}, {"99999999999\n", 0},
  };
  for (const auto& [text, attempts] : cases) {
    SCOPED_TRACE(text);
    test::WriteFile(AttemptsFile(journal), text);
    EXPECT_EQ(JournalAttempts(journal), attempts);
  }
}

TEST_F(JournalAttemptsTest, ARecordedCountReadsBackAndIsForgottenWithItsTemporary) {
  ASSERT_TRUE(RecordJournalAttempt(journal, 2, capture.log));
  EXPECT_EQ(test::ReadFile(dir.File("tolm.jnl.try")), "2\n");
  EXPECT_FALSE(test::FileExists(dir.File("tolm.jnl.try.tmp")));
  EXPECT_EQ(JournalAttempts(journal), 2);
  test::WriteFile(dir.File("tolm.jnl.try.tmp"), "1");  // a kill while it was written
  ForgetJournalAttempts(journal);
  EXPECT_FALSE(test::FileExists(dir.File("tolm.jnl.try")));
  EXPECT_FALSE(test::FileExists(dir.File("tolm.jnl.try.tmp")));
  EXPECT_EQ(capture.err(), "");
}

// At the bound the journal is set aside untouched: its renames are not made, its staged mail
// is removed as any left by an interrupted run, and its rescans are named.
TEST_F(JournalAttemptsTest, AtTheBoundTheJournalIsSetAsideAndNamed) {
  db.settings.NetMail = dir.File("netmail");
  test::WriteFile(dir.File("netmail/tolm1.stg"), "a receipt");
  test::WriteFile(dir.File("tolm.tmp"), "new configuration");
  test::WriteFile(dir.File("tolm.jnl.bad"), "an older one");
  RunJournal steps;
  steps.renames.push_back({dir.File("tolm.tmp"), dir.File("tolm.cfg")});
  StagedMail mail;
  mail.stagedPath = dir.File("netmail/tolm1.stg");
  mail.finalPath = dir.File("netmail/2.msg");
  steps.mail.push_back(mail);
  RescanOrder order;
  order.tag = "COMP.OS";
  order.node = NetAddress{2, 50, 10, 0};
  order.basePath = dir.File("base");
  order.outbound = dir.File("out");
  steps.rescans.push_back(order);
  order.tag = "ECHO\x1b[2J";
  steps.rescans.push_back(order);
  const std::string text = JournalText(steps);
  test::WriteFile(journal, text);
  test::WriteFile(AttemptsFile(journal), "3\n");

  EXPECT_FALSE(FinishInterruptedRun(ctx, journal, dir.File("tolm.cfg")));
  EXPECT_FALSE(test::FileExists(journal));
  EXPECT_FALSE(test::FileExists(AttemptsFile(journal)));
  EXPECT_EQ(test::ReadFile(dir.File("tolm.jnl.bad")), text);
  EXPECT_FALSE(test::FileExists(dir.File("tolm.cfg")));
  EXPECT_TRUE(test::FileExists(dir.File("tolm.tmp")));
  EXPECT_FALSE(test::FileExists(dir.File("netmail/tolm1.stg")));
  EXPECT_FALSE(test::FileExists(dir.File("netmail/2.msg")));
  const std::string j = journal;
  EXPECT_EQ(capture.err(),
            " * " + j + " dropped: 3 runs began to finish it and none ended; kept as " + j +
                ".bad\n * Rescan of COMP.OS for 2:50/10.0 dropped with " + j +
                ": not carried out\n * Rescan of ECHO?[2J for 2:50/10.0 dropped with " + j +
                ": not carried out\n");
}

// Below the bound the run counts itself in before it begins; a journal that it finishes, and a
// file that is no journal (never begun), leave no count behind.
TEST_F(JournalAttemptsTest, BelowTheBoundTheRunCountsItselfAndAFinishedJournalLeavesNoCount) {
  test::WriteFile(dir.File("tolm.tmp"), "new configuration");
  RunJournal steps;
  steps.renames.push_back({dir.File("tolm.tmp"), dir.File("tolm.cfg")});
  test::WriteFile(journal, JournalText(steps));
  test::WriteFile(AttemptsFile(journal), "2\n");
  EXPECT_TRUE(FinishInterruptedRun(ctx, journal, dir.File("tolm.cfg")));
  EXPECT_EQ(test::ReadFile(dir.File("tolm.cfg")), "new configuration");
  EXPECT_FALSE(test::FileExists(journal));
  EXPECT_FALSE(test::FileExists(AttemptsFile(journal)));

  test::WriteFile(journal, "not a journal\n");
  EXPECT_FALSE(FinishInterruptedRun(ctx, journal, dir.File("tolm.cfg")));
  EXPECT_EQ(test::ReadFile(journal), "not a journal\n");
  EXPECT_FALSE(test::FileExists(AttemptsFile(journal)));
  EXPECT_EQ(capture.err(), "ERROR: " + journal + " is no journal, left alone\n");
}

}  // namespace
}  // namespace tolm
