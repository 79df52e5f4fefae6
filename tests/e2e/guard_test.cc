// SCAN runs with PasswordTries and ReplayDays at fixed times: a lockout over three runs, a
// replayed request, the state file "tolm.sta" between runs, and the same input without the
// keywords answered as it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/expected_output.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

const char kBaseConfig[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 secret AB \"Joe Sysop\"\n"
    "EchoArea ECHO.B B \"Group B\"\n";

const char kSquishConfig[] = "EchoArea ECHO.B /msg/echob -$\n";

TestMsg Request(const std::string& subject, const std::string& text) {
  return RequestMsg({.net = 50, .node = 10, .from = "Joe Sysop", .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

const std::string kMsgId = "\x01MSGID: 2:50/10 0000abcd\r";

class GuardTest : public ::testing::Test, protected HubDir {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "faketime is not installed";
    mkdir(dir_.File("netmail").c_str(), 0755);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
  }

  void Configure(const std::string& extra) {
    WriteFile(dir_.File("tolm.cfg"), std::string(kBaseConfig) + extra);
  }
  // SCAN at a time given as "YYYY-MM-DD hh:mm:ss"; the log of this run alone.
  RunResult ScanAt(const std::string& when, const std::vector<std::string>& extra = {}) {
    std::remove(dir_.File("tolm.log").c_str());
    std::vector<std::string> args{"SCAN"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunAt(when, args);
  }
  bool Linked() { return File("Squish.cfg").find(" 10\n") != std::string::npos; }
  // The names in a directory, sorted; empty when it is missing.
  static std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(path)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Forged wrong passwords lock the address out, but cannot stop the real node: its request with
// the right password is carried out at once, and only its receipt waits for the lockout's end.
TEST_F(GuardTest, ForgedWrongPasswordsLockOutButTheRealNodesRequestIsCarriedOut) {
  Configure("PasswordTries 2\n");
  Put("1.msg", Request("guess1", "+ECHO.B\r"));
  Put("2.msg", Request("guess2", "+ECHO.B\r"));
  RunResult first = ScanAt("2026-12-24 10:00:00");
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_EQ(Netmail("3.msg").subject, "Request failed -- invalid password");
  EXPECT_EQ(Netmail("4.msg").subject, "Request failed -- invalid password");
  EXPECT_TRUE(Received("1.msg") && Received("2.msg"));
  const std::string lockLine =
      " * Requests from 2:50/10.0 locked out until 25 Dec 26  10:00:00 after 2 wrong "
      "passwords\n";
  EXPECT_NE(first.err.find(lockLine), std::string::npos);
  EXPECT_EQ(File("tolm.sta"), "lock 2:50/10.0 2026-12-25T10:00:00 2 2026-12-24\n");

  // The right password an hour later: carried out and marked, but nothing is sent yet.
  Put("5.msg", Request("secret", "+ECHO.B\r"));
  RunResult locked = ScanAt("2026-12-24 11:00:00");
  EXPECT_EQ(locked.exitCode, 0);
  EXPECT_FALSE(Exists("netmail/6.msg"));
  EXPECT_TRUE(Received("5.msg"));
  EXPECT_TRUE(Linked());
  EXPECT_EQ(locked.err.find("locked out until"), std::string::npos);  // told once that day
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" + ECHO.B   Linked\n"
                     " * Answer to 2:50/10.0 held until 25 Dec 26  10:00:00: locked out\n"),
            std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("guess"), std::string::npos);
  const std::vector<std::string> held = ListDir(dir_.File("tolm.hld"));
  ASSERT_EQ(held, std::vector<std::string>{"20261224T110000-0001.hld"});
  EXPECT_EQ(File("tolm.hld/" + held[0]).find("secret"), std::string::npos);

  // Before the lockout ends nothing goes out.
  RunResult waiting = ScanAt("2026-12-25 09:59:59");
  EXPECT_EQ(waiting.exitCode, 0);
  EXPECT_FALSE(Exists("netmail/6.msg"));

  // The first run after it sends the receipt as it was written, once.
  RunResult lifted = ScanAt("2026-12-25 10:00:00");
  EXPECT_EQ(lifted.exitCode, 1);
  TestMsg receipt = Netmail("6.msg");
  EXPECT_EQ(receipt.subject, "Recipe of Request");
  EXPECT_EQ(receipt.toName, "Joe Sysop");
  EXPECT_EQ(receipt.destNode, 10);
  EXPECT_EQ(Body(receipt), Receipt({"ECHO.B   Linked"}));
  EXPECT_NE(File("tolm.log").find(" * Answer to 2:50/10.0 held since 24 Dec 26  11:00:00 sent\n"),
            std::string::npos);
  EXPECT_TRUE(ListDir(dir_.File("tolm.hld")).empty());
  RunResult again = ScanAt("2026-12-25 10:00:01");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_FALSE(Exists("netmail/7.msg"));
}

// A run that cannot save what it did releases nothing: the held answer waits for a run that
// can, and goes out once.
TEST_F(GuardTest, AHeldAnswerOutlivesARunWhoseSaveFails) {
  Configure("PasswordTries 1\n");
  Put("1.msg", Request("guess", "+ECHO.B\r"));
  Put("2.msg", Request("secret", "+ECHO.B\r"));
  ScanAt("2026-12-24 10:00:00");
  ASSERT_TRUE(Linked());
  ASSERT_EQ(ListDir(dir_.File("tolm.hld")).size(), 1u);

  // After the lockout, a new wrong password changes the state, which cannot be written.
  Put("4.msg", Request("guess", "+ECHO.B\r"));  // 3.msg: the refusal of the first guess
  std::filesystem::create_directories(dir_.File("tolm.sta.tmp/x"));
  ScanAt("2026-12-25 10:00:00");
  EXPECT_EQ(ListDir(dir_.File("tolm.hld")).size(), 1u);
  auto receipts = [this] {
    int count = 0;
    for (int n = 1; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      if (Netmail(n).subject == "Recipe of Request") ++count;
    }
    return count;
  };
  EXPECT_EQ(receipts(), 0);

  std::filesystem::remove_all(dir_.File("tolm.sta.tmp"));
  ScanAt("2026-12-25 10:00:01");
  EXPECT_TRUE(ListDir(dir_.File("tolm.hld")).empty());
  EXPECT_EQ(receipts(), 1);
  EXPECT_TRUE(Received("4.msg"));
}

// The held answers wait beside the main configuration and go out even when the run that
// releases them has nothing else to do; a dry run shows them and writes nothing.
TEST_F(GuardTest, HeldAnswersLiveBesideTheMainConfigurationAndADryRunLeavesThem) {
  std::filesystem::create_directory(dir_.File("cfg"));
  WriteFile(dir_.File("cfg/tolm.cfg"), std::string(kBaseConfig) + "PasswordTries 1\n");
  Put("1.msg", Request("guess", "+ECHO.B\r"));
  Put("2.msg", Request("secret", "+ECHO.B\r%QUERY\r"));
  ScanAt("2026-12-24 10:00:00", {"-fcfg/tolm.cfg"});
  EXPECT_TRUE(Linked());
  EXPECT_FALSE(Exists("netmail/4.msg"));  // 3.msg: the refusal of the guess
  EXPECT_EQ(ListDir(dir_.File("cfg/tolm.hld")),
            (std::vector<std::string>{"20261224T100000-0001.hld", "20261224T100000-0002.hld"}));
  EXPECT_FALSE(Exists("tolm.hld"));

  const std::map<std::string, std::string> before = Snapshot();
  RunResult dry = ScanAt("2026-12-25 10:00:00", {"-fcfg/tolm.cfg", "-n"});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_NE(dry.out.find("would write netmail/4.msg"), std::string::npos) << dry.out;
  std::map<std::string, std::string> after = Snapshot();
  after.erase("tolm.log");
  std::map<std::string, std::string> expected = before;
  expected.erase("tolm.log");
  EXPECT_EQ(after, expected);

  RunResult r = ScanAt("2026-12-25 10:00:00", {"-fcfg/tolm.cfg"});
  EXPECT_EQ(r.exitCode, 1);
  // Oldest first: the report, then the receipt, as they were written.
  EXPECT_EQ(Netmail("4.msg").subject, "Remote request operation report");
  EXPECT_EQ(Netmail("5.msg").subject, "Recipe of Request");
  EXPECT_FALSE(Exists("netmail/6.msg"));
  EXPECT_TRUE(ListDir(dir_.File("cfg/tolm.hld")).empty());
}

// A guesser that is itself a target of RemoteMaintenance forges requests of the maintainer,
// each guess asking for a different report about itself. Promise: during the lockout the
// right guess is carried out, but every answer it causes, the target's reports as well as the
// receipt, waits for the lockout's end, so the guesser learns nothing in the meantime.
TEST_F(GuardTest, ARightGuessThroughFromTellsItsTargetNothingDuringALockout) {
  Configure("PasswordTries 2\nNode 2:50/20 pw20 B \"Guesser\"\n"
            "RemoteMaintenance 2:50/10 2:50/20\n");
  Put("1.msg", Request("guess1", "%FROM 2:50/20\r%LIST\r"));
  Put("2.msg", Request("guess2", "%FROM 2:50/20\r%UNLINKED\r"));
  Put("3.msg", Request("secret", "%FROM 2:50/20\r%QUERY\r+ECHO.B\r"));
  ScanAt("2026-12-24 10:00:00");
  EXPECT_TRUE(Received("3.msg"));
  EXPECT_NE(File("Squish.cfg").find(" 20\n"), std::string::npos);  // carried out at once
  auto sentTo = [this](int node) {
    std::vector<std::string> subjects;
    for (int n = 4; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      if (Netmail(n).destNode == node) subjects.push_back(Netmail(n).subject);
    }
    return subjects;
  };
  EXPECT_EQ(sentTo(20), std::vector<std::string>{});
  EXPECT_EQ(sentTo(10), (std::vector<std::string>{"Request failed -- invalid password",
                                                   "Request failed -- invalid password"}));
  EXPECT_EQ(ListDir(dir_.File("tolm.hld")).size(), 2u);  // the report and the receipt

  ScanAt("2026-12-25 09:59:59");
  EXPECT_EQ(sentTo(20), std::vector<std::string>{});
  ScanAt("2026-12-25 10:00:00");
  EXPECT_EQ(sentTo(20), std::vector<std::string>{"Remote request operation report"});
  EXPECT_EQ(sentTo(10).back(), "Recipe of Request");
  EXPECT_TRUE(ListDir(dir_.File("tolm.hld")).empty());
}

// Refused requests count toward a sender's NodeRequests: beyond the bound its further
// requests are not even checked, so one run tries no more than that many passwords. They wait
// unmarked, and the next run checks them.
TEST_F(GuardTest, RefusedGuessesCountTowardTheSendersRequestsOfTheRun) {
  Configure("NodeRequests 2\n");
  Put("1.msg", Request("guess1", "+ECHO.B\r"));
  Put("2.msg", Request("guess2", "+ECHO.B\r"));
  Put("3.msg", Request("secret", "+ECHO.B\r"));
  ScanAt("2026-12-24 10:00:00");
  EXPECT_TRUE(Received("1.msg") && Received("2.msg"));
  EXPECT_FALSE(Received("3.msg"));
  EXPECT_FALSE(Linked());
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" * 2 requests of 2:50/10.0 refused or carried out in this run: the "
                     "others wait for the next\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(" + Password accepted"), std::string::npos);

  ScanAt("2026-12-24 10:01:00");
  EXPECT_TRUE(Received("3.msg"));
  EXPECT_TRUE(Linked());
}

// The lockout's run killed at one moment of its end, finished by the next run, and the held
// answers released by a run after the lockout. Promise: whatever the moment, the node gets
// the refusal of the guess, the receipt and the report exactly once, and nothing of the
// holding folder is left but what waits.
class HeldAnswerKillTest : public GuardTest {
 protected:
  // A hub in the state before the lockout's run: a wrong guess and the right request.
  void Fresh() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(entry.path());
    }
    mkdir(dir_.File("netmail").c_str(), 0755);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    Configure("PasswordTries 1\n");
    Put("1.msg", Request("guess", "+ECHO.B\r"));
    Put("2.msg", Request("secret", "+ECHO.B\r%QUERY\r"));
  }
  RunResult KilledAt(const std::string& killBefore) {
    std::vector<std::string> env = FakeTimeEnv("2026-12-24 10:00:00");
    env.push_back("TOLM_KILL_BEFORE=" + killBefore);
    return RunTolm(dir_.path(), {"SCAN"}, env);
  }
  // Finishes the killed run, then releases; the subjects of every netmail that was sent.
  std::vector<std::string> FinishAndRelease() {
    ScanAt("2026-12-24 10:00:01");
    EXPECT_TRUE(Received("1.msg") && Received("2.msg"));
    EXPECT_TRUE(Linked());
    std::vector<std::string> names = ListDir(dir_.File("tolm.hld"));
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& name : names) EXPECT_EQ(name.substr(name.size() - 4), ".hld") << name;
    ScanAt("2026-12-25 10:00:01");
    EXPECT_TRUE(ListDir(dir_.File("tolm.hld")).empty());
    std::vector<std::string> subjects;
    for (int n = 3; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      subjects.push_back(Netmail(n).subject);
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }
  const std::vector<std::string> once_{"Recipe of Request", "Remote request operation report",
                                       "Request failed -- invalid password"};
};

TEST_F(HeldAnswerKillTest, EachAnswerIsHeldOnceAfterAKillAtANamedMoment) {
  struct Moment {
    const char* killBefore;
    bool journal;  // the journal was in place when the run was killed
  };
  const Moment moments[] = {
      {"0001.stg", false},  // the first answer is staged
      {"0002.stg", false},
      {"tolm.jnl#1", false},  // the answers are staged, the journal not yet in place
      {".hld#1", true},       // the journal is in place, no answer named
      {".hld#2", true},       // one answer named, the other not
      {"netmail/2.msg#2", true},  // both named, the request not marked
      {"tolm.jnl#2", true},       // everything done, the journal still there
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.killBefore);
    Fresh();
    EXPECT_EQ(KilledAt(moment.killBefore).exitCode, -1);
    EXPECT_EQ(Exists("tolm.jnl"), moment.journal);
    EXPECT_EQ(FinishAndRelease(), once_);
  }
}

// Every moment at which the run touches a file of one of these kinds, one after the other.
TEST_F(HeldAnswerKillTest, EachAnswerIsHeldOnceWhereverTheRunIsKilled) {
  int kills = 0;
  for (const char* suffix : {".msg", ".stg", ".hld", ".tmp", ".jnl", ".sta", ".cfg", ".que"}) {
    for (int nth = 1;; ++nth) {
      const std::string point = std::string(suffix) + "#" + std::to_string(nth);
      SCOPED_TRACE(point);
      Fresh();
      if (KilledAt(point).exitCode != -1) break;  // the run passed every such moment
      ++kills;
      EXPECT_EQ(FinishAndRelease(), once_);
      EXPECT_FALSE(Exists("tolm.jnl"));
    }
  }
  EXPECT_GT(kills, 15);
}

// The run that releases the held answers killed at every moment of the same kinds: the next
// run finishes it, and each answer goes out once.
TEST_F(HeldAnswerKillTest, EachHeldAnswerIsSentOnceWhereverTheReleasingRunIsKilled) {
  int kills = 0;
  for (const char* suffix : {".msg", ".stg", ".hld", ".tmp", ".jnl", ".sta", ".cfg", ".que"}) {
    for (int nth = 1;; ++nth) {
      const std::string point = std::string(suffix) + "#" + std::to_string(nth);
      SCOPED_TRACE(point);
      Fresh();
      ScanAt("2026-12-24 10:00:00");
      ASSERT_EQ(ListDir(dir_.File("tolm.hld")).size(), 2u);
      std::vector<std::string> env = FakeTimeEnv("2026-12-25 10:00:01");
      env.push_back("TOLM_KILL_BEFORE=" + point);
      if (RunTolm(dir_.path(), {"SCAN"}, env).exitCode != -1) break;
      ++kills;
      ScanAt("2026-12-25 10:00:02");
      EXPECT_TRUE(ListDir(dir_.File("tolm.hld")).empty());
      std::vector<std::string> subjects;
      for (int n = 3; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
        subjects.push_back(Netmail(n).subject);
      }
      std::sort(subjects.begin(), subjects.end());
      EXPECT_EQ(subjects, once_);
    }
  }
  EXPECT_GT(kills, 3);
}

TEST_F(GuardTest, ReplayedRequestIsMarkedUnansweredUntilItsMsgIdIsForgotten) {
  Configure("ReplayDays 3\n");
  Put("1.msg", Request("secret", kMsgId + "+ECHO.B\r"));
  ScanAt("2026-12-24 10:00:00");
  EXPECT_TRUE(Linked());
  EXPECT_EQ(File("tolm.sta"), "msgid 2:50/10.0 2026-12-24T10:00:00 2:50/10 0000abcd\n");

  // The same request again (as a second copy would come), beside one with a new MSGID.
  WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
  Put("3.msg", Request("secret", kMsgId + "+ECHO.B\r"));
  Put("4.msg", Request("secret", "\x01MSGID: 2:50/10 0000abce\r%QUERY\r"));
  RunResult replay = ScanAt("2026-12-26 10:00:00");
  EXPECT_TRUE(Received("3.msg") && Received("4.msg"));
  EXPECT_FALSE(Linked());
  EXPECT_EQ(Netmail("6.msg").subject, "Recipe of Request");  // 5.msg: the %QUERY report
  EXPECT_FALSE(Exists("netmail/7.msg"));
  EXPECT_NE(File("tolm.log")
                .find(" * Request from 2:50/10.0 not carried out: MSGID 2:50/10 "
                      "0000abcd was accepted on 24 Dec 26  10:00:00\n"),
            std::string::npos);

  // Three days after it was accepted the MSGID is forgotten, and the file drops it.
  Put("7.msg", Request("secret", kMsgId + "+ECHO.B\r"));
  ScanAt("2026-12-27 10:00:00");
  EXPECT_TRUE(Linked());
  EXPECT_EQ(File("tolm.sta"),
            "msgid 2:50/10.0 2026-12-26T10:00:00 2:50/10 0000abce\n"
            "msgid 2:50/10.0 2026-12-27T10:00:00 2:50/10 0000abcd\n");
}

TEST_F(GuardTest, WithoutTheKeywordsEveryRequestIsAnsweredAsBeforeAndNoStateIsKept) {
  Configure("");
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) Put(name, Request("guess", "+ECHO.B\r"));
  Put("4.msg", Request("secret", kMsgId + "+ECHO.B\r"));
  Put("5.msg", Request("secret", kMsgId + "+ECHO.B\r"));
  RunResult r = ScanAt("2026-12-24 10:00:00");
  EXPECT_EQ(r.exitCode, 1);
  const char* subjects[] = {
      "Request failed -- invalid password", "Request failed -- invalid password",
      "Request failed -- invalid password", "Recipe of Request", "Recipe of Request"};
  for (int n = 6; n <= 10; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Netmail(std::to_string(n) + ".msg").subject, subjects[n - 6]);
  }
  EXPECT_FALSE(Exists("netmail/11.msg"));
  std::string request = "\nRequest 24 Dec 26  10:00:00 by Joe Sysop at 2:50/10.0\n";
  std::string refused = request +
                        " * Password not accepted for 2:50/10.0\n"
                        " + Invalid password response\n";
  std::string log;
  for (int n = 6; n <= 8; ++n) {
    log += refused + " - Sent netmail/" + std::to_string(n) + ".msg to Joe Sysop (2:50/10.0)\n";
  }
  log += request +
         " + Password accepted for 2:50/10.0\n + ECHO.B   Linked\n"
         " - Sent netmail/9.msg to Joe Sysop (2:50/10.0)\n";
  log += request +
         " + Password accepted for 2:50/10.0\n + ECHO.B   Already linked\n"
         " - Sent netmail/10.msg to Joe Sysop (2:50/10.0)\n";
  for (int n = 1; n <= 5; ++n) log += " + netmail/" + std::to_string(n) + ".msg (Rcv)\n";
  EXPECT_EQ(File("tolm.log"), log);
  EXPECT_FALSE(Exists("tolm.sta"));
  EXPECT_FALSE(Exists("tolm.sta.tmp"));
}

TEST_F(GuardTest, EachGuardAloneLeavesWhatTheOtherWouldStop) {
  struct Case {
    const char* keyword;
    std::vector<std::string> subjects;  // of the replies, in order
    std::string state;
  };
  const std::string invalid = "Request failed -- invalid password";
  const std::string receipt = "Recipe of Request";
  std::string fourWrong;
  for (int n = 0; n < 4; ++n) fourWrong += "wrong 2:50/10.0 2026-12-24T10:00:00\n";
  const Case cases[] = {
      // Four wrong passwords are all answered, and the second copy is not.
      {"ReplayDays 3\n",
       {invalid, invalid, invalid, invalid, receipt},
       "msgid 2:50/10.0 2026-12-24T10:00:00 2:50/10 0000abcd\n"},
      // The copy is carried out again; the wrong passwords stay below the limit.
      {"PasswordTries 5\n", {invalid, invalid, invalid, invalid, receipt, receipt}, fourWrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::filesystem::remove_all(dir_.File("netmail"));
    std::filesystem::remove(dir_.File("tolm.sta"));
    mkdir(dir_.File("netmail").c_str(), 0755);
    Configure(c.keyword);
    for (const char* name : {"1.msg", "2.msg", "3.msg", "4.msg"}) {
      Put(name, Request("guess", "+ECHO.B\r"));
    }
    Put("5.msg", Request("secret", kMsgId + "+ECHO.B\r"));
    Put("6.msg", Request("secret", kMsgId + "+ECHO.B\r"));
    ScanAt("2026-12-24 10:00:00");
    std::vector<std::string> subjects;
    for (int n = 7; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      subjects.push_back(Netmail(std::to_string(n) + ".msg").subject);
    }
    EXPECT_EQ(subjects, c.subjects);
    EXPECT_EQ(File("tolm.sta"), c.state);
  }
}

TEST_F(GuardTest, AStateFileIsNeverReadWithoutTheKeywords) {
  // A lockout left by an earlier configuration has no effect once the keyword is gone.
  Configure("");
  const std::string state = "lock 2:50/10.0 2026-12-25T10:00:00 2 2026-12-24\nrubbish\n";
  WriteFile(dir_.File("tolm.sta"), state);
  Put("1.msg", Request("secret", "+ECHO.B\r"));
  ScanAt("2026-12-24 11:00:00");
  EXPECT_TRUE(Linked());
  EXPECT_EQ(File("tolm.sta"), state);
  EXPECT_EQ(File("tolm.log").find("State line"), std::string::npos);
}

TEST_F(GuardTest, DryRunWritesNoStateAndCheckKnowsTheKeywords) {
  Configure("PasswordTries 1\nReplayDays 2\n");
  Put("1.msg", Request("guess", "+ECHO.B\r"));
  RunResult dry = ScanAt("2026-12-24 10:00:00", {"-n"});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_FALSE(Exists("tolm.sta"));
  EXPECT_FALSE(Received("1.msg"));
  EXPECT_NE(dry.out.find("tolm.sta"), std::string::npos);  // the report shows what it would be

  RunResult check = RunTolm(dir_.path(), {"CHECK"});
  EXPECT_EQ(check.out.find("no keyword"), std::string::npos) << check.out;
}

TEST_F(GuardTest, RequestsStayUnmarkedWhenTheStateCannotBeWritten) {
  Configure("PasswordTries 3\n");
  Put("1.msg", Request("guess", "+ECHO.B\r"));
  std::filesystem::create_directory(dir_.File("tolm.sta.tmp"));
  std::filesystem::create_directory(dir_.File("tolm.sta.tmp/x"));  // the temporary cannot be made
  ScanAt("2026-12-24 10:00:00");
  EXPECT_FALSE(Received("1.msg"));
  EXPECT_NE(File("tolm.log")
                .find(" * tolm.sta not written: requests stay unmarked for the next "
                      "run\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tolm::test
