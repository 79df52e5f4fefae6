// The run frame seen from outside: banner, usage, options, exit codes, the single-instance
// guard between two real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/lock.h"
#include "support/expected_output.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// The main configuration reader's progress line, which comes between the banner and the usage.
const char kReading[] = "reading tolm.cfg ...\n";

// A directory with a small main configuration, so that the run reaches the command word.
class FrameTest : public testing::Test {
 protected:
  FrameTest() { WriteFile(dir_.File("tolm.cfg"), "Address 2:50/1\n"); }
  TempDir dir_;
};

TEST_F(FrameTest, NoArgumentPrintsBannerAndUsage) {
  RunResult r = RunTolm(dir_.path(), {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kUsage);
  EXPECT_EQ(r.err, "");
  // The guard was taken and the log file opened before the command word was looked at.
  EXPECT_TRUE(FileExists(dir_.File("TOLMSQ")));
  EXPECT_TRUE(FileExists(dir_.File("tolm.log")));
  EXPECT_EQ(ReadFile(dir_.File("tolm.log")), "");
}

// A batch file reads 0 as a quiet night: a word typed wrong, or an option where the command
// word belongs, must not look like one.
TEST_F(FrameTest, NoCommandWordPrintsUsageAndEndsWithNine) {
  for (auto args : {std::vector<std::string>{"LINKS"},
                    {"LINKS", "2:50/1"},
                    {"-v"},
                    {"-v", "SCAN"},
                    {"SACN"},
                    {"-x1", "LIST", "2:50/2"},
                    {"Query,Linked"},
                    {std::string(5000, 'X')},
                    {""}}) {
    SCOPED_TRACE(args[0].substr(0, 20));
    std::remove(dir_.File("tolm.log").c_str());
    RunResult r = RunTolm(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 9);
    // A word typed wrong is named (within a line, control bytes shown as '?'); an option where
    // the word belongs gets the usage alone.
    const std::string named = args[0].empty() || args[0][0] == '-'
                                  ? std::string()
                                  : "Unknown command word '" + args[0].substr(0, 40) + "'\n";
    EXPECT_EQ(r.out, std::string(kBanner) + kReading + named + kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir_.File("tolm.log")), named);
  }
}

TEST_F(FrameTest, InvalidOptionEndsWithNine) {
  RunResult r = RunTolm(dir_.path(), {"-z"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "Invalid option -z\n");
  EXPECT_FALSE(FileExists(dir_.File("tolm.log")));
}

TEST_F(FrameTest, InvalidOptionInAnyPosition) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"SCAN", "-q"}, "Invalid option -q\n"},
      {{"LIST", "2:50/1", "-v", "-V"}, "Invalid option -V\n"},
      {{"-k1", "-F"}, "Invalid option -F\n"},  // before any import could run
      {{"-z", "-y"}, "Invalid option -z\n"},   // the first invalid one ends the run
      {{"-"}, "Invalid option -\n"},
      {{"-f" + std::string(3000, 'p'), "-a" + std::string(3000, 'a'), "-Q"}, "Invalid option -Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = RunTolm(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(dir_.File("tolm.log")));
  }
}

// The invalid-option line is logged at level 0: a negative -x in front of it hides it, and
// which of -v and -x wins shows on the console.
TEST_F(FrameTest, OptionOrderShowsInTheConsoleEcho) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-x-1", "-z"}, ""},
      {{"-v", "-x-1", "-z"}, ""},
      {{"-x-1", "-v", "-z"}, "Invalid option -z\n"},
      {{"-x-1", "-x0", "-z"}, "Invalid option -z\n"},
      {{"-x", "-z"}, "Invalid option -z\n"},    // no digits: 0
      {{"-z", "-x-1"}, "Invalid option -z\n"},  // options behind the invalid one never apply
      {{"SCAN", "-x-5", "-z"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = RunTolm(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, kBanner);
  }
}

// The frame's own end of a complete run; NOTIFY needs no node, and without nodes nothing is
// sent, so neither writer runs.
TEST_F(FrameTest, CompleteRunEndsWithTheExitCodeLineAndCleansUp) {
  WriteFile(dir_.File("response.tmp"), "left by an earlier run\n");
  WriteFile(dir_.File("orgmsg.tmp"), "left by an earlier run\n");
  WriteFile(dir_.File("tolm.cfg"), "Address 2:50/1\nSquishCfg Squish.cfg\n");
  WriteFile(dir_.File("Squish.cfg"), "");
  RunResult r = RunTolm(dir_.path(), {"notify"});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_GE(r.out.size(), std::string(kBanner).size());
  EXPECT_EQ(r.out.substr(0, std::string(kBanner).size()), kBanner);
  const std::string last = "exit code = 0\n";
  ASSERT_GE(r.out.size(), last.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
  EXPECT_EQ(r.out.find("Tolm <command>"), std::string::npos);
  EXPECT_FALSE(FileExists(dir_.File("response.tmp")));
  EXPECT_FALSE(FileExists(dir_.File("orgmsg.tmp")));
}

// With -k or -K the run imports, saves and ends: the command word is never looked at.
TEST_F(FrameTest, ImportEndsBeforeTheCommandWord) {
  for (auto args : {std::vector<std::string>{"LINKS", "-kmissing.lst"},
                    {"-Kmissing.lst", "SCAN"},
                    {"-kmissing.lst"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = RunTolm(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("Tolm <command>"), std::string::npos);
    EXPECT_EQ(r.out.find("exit code"), std::string::npos);
  }
}

TEST_F(FrameTest, SecondInstanceWaitsForTheFirst) {
  using Clock = std::chrono::steady_clock;
  platform::InstanceLock first("TOLMSQ", dir_.path());
  ASSERT_TRUE(first.TryAcquire());
  RunningTolm second = StartTolm(dir_.path(), {});
  ASSERT_GT(second.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(TolmEnded(second)) << "ran while the lock was held";
  first.Release();
  Clock::time_point released = Clock::now();
  while (!TolmEnded(second) && Clock::now() - released < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Clock::duration waited = Clock::now() - released;
  RunResult r = WaitTolm(second);
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            std::string(kBanner) + "Waiting for \\SEM32\\TOLMSQ to clear...\n" + kReading + kUsage);
  EXPECT_EQ(r.err, "");
}

// The lock file lives beside the main configuration, not in a directory every local user can
// write to; TOLM_LOCK_DIR empty counts as unset.
TEST_F(FrameTest, LockLivesBesideTheMainConfiguration) {
  WriteFile(dir_.File("hub/tolm.cfg"), "Address 2:50/1\n");
  const std::vector<std::string> args{"-fhub/tolm.cfg"};
  const std::vector<std::string> env{"TOLM_LOCK_DIR="};
  const std::string out = std::string(kBanner) + "reading hub/tolm.cfg ...\n" + kUsage;
  {
    // Held in the current directory, the lock of another configuration is no obstacle.
    platform::InstanceLock elsewhere("TOLMSQ", dir_.path());
    ASSERT_TRUE(elsewhere.TryAcquire());
    RunResult r = RunTolm(dir_.path(), args, env);
    EXPECT_EQ(r.exitCode, 9);  // options without a command word
    EXPECT_EQ(r.out, out);
    EXPECT_TRUE(FileExists(dir_.File("hub/TOLMSQ")));
  }
  platform::InstanceLock first("TOLMSQ", dir_.File("hub"));
  ASSERT_TRUE(first.TryAcquire());
  RunningTolm second = StartTolm(dir_.path(), args, env);
  ASSERT_GT(second.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_FALSE(TolmEnded(second)) << "ran while the lock beside its configuration was held";
  first.Release();
  RunResult r = WaitTolm(second);
  EXPECT_EQ(r.exitCode, 9);  // options without a command word
  EXPECT_EQ(r.out, std::string(kBanner) + "Waiting for \\SEM32\\TOLMSQ to clear...\n" +
                       "reading hub/tolm.cfg ...\n" + kUsage);
}

TEST_F(FrameTest, UnheldLockIsTakenAtOnce) {
  // A lock file left by an earlier run is no obstacle: only a living holder is.
  WriteFile(dir_.File("TOLMSQ"), "");
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunTolm(dir_.path(), {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kUsage);
}

}  // namespace
}  // namespace tolm::test
