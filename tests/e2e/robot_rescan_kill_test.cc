// Rescans by the robot in a run killed at any moment: the run after it leaves no busy file of
// ours and has sent every accepted rescan exactly once (a packet named in a flow file).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/robot_rescan_fixture.h"
#include "support/crashmail.h"

namespace tolm::test {
namespace {

// Two nodes, three rescans; the MSGIDs each node is to get once.
const std::map<std::string, std::vector<std::string>> kExpected = {
    {"outbound/0032000a.flo",
     {"2:50/20 103", "2:50/20 104", "2:50/20 105", "2:50/20 203", "2:50/20 204"}},
    {"outbound.001/000a001e.flo", {"2:50/20 105"}},
};

class KilledRescanTest : public RobotRescanTest {
 protected:
  // The hub as it was before any run, with the two nodes' requests.
  void Reset() {
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    MakeHub();
    WriteFile(dir_.File("tolm.cfg"), std::string(kMainConfig) + kRobot);
    Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=3\r#ECHO.B R=2\r"));
    Put("3.msg", Request(10, 30, "far", "\x01INTL 1:10/1 1:10/30\r#COMP.OS R=1\r"));
  }

  RunResult Run(const std::vector<std::string>& env = {}) {
    RunningTolm running = Start(env);
    return WaitTolm(running);
  }

  RunningTolm Start(const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = FakeTimeEnv("2026-12-26 12:00:00");
    all.insert(all.end(), env.begin(), env.end());
    return StartTolm(dir_.path(), {"SCAN"}, all);
  }

  // The MSGIDs of the messages in the packets a flow file names, in order.
  std::vector<std::string> SentMsgIds(const std::string& flow) {
    std::vector<std::string> ids;
    if (!Exists(flow)) return ids;
    for (const TestPacket& packet : FlowPackets(flow)) {
      for (const TestPackedMsg& m : packet.messages) {
        size_t at = m.text.find("\x01MSGID: ");
        if (at == std::string::npos) continue;
        at += 8;
        ids.push_back(m.text.substr(at, m.text.find('\r', at) - at));
      }
    }
    return ids;
  }

  // After the run that follows a kill: nothing of ours left, every rescan sent once.
  void ExpectSentExactlyOnce() {
    for (const std::string& busy : FilesEndingIn(dir_.path(), ".bsy")) ADD_FAILURE() << busy;
    EXPECT_FALSE(Exists("tolm.jnl"));
    EXPECT_FALSE(Exists("tolm.rsq")) << File("tolm.rsq");
    for (const auto& [flow, ids] : kExpected) EXPECT_EQ(SentMsgIds(flow), ids) << flow;
  }
};

TEST_F(KilledRescanTest, KilledAtEachStepOfSendingTheRescanIsSentOnce) {
  const char* moments[] = {
      ".bsy#1",      // before the first busy file is taken
      ".stg#1",      // before the first packet is staged
      "tolm.rsq#2",  // before the first packet's name is recorded
      ".pkt#1",      // before the first packet gets its name
      ".flo#1",      // before the first flow file names it
      "tolm.rsq#3",  // before the first node is recorded as done
      ".bsy#2",      // before the first busy file is removed
      ".bsy#3",      // before the second node's busy file is taken
      ".bsy#4",      // before the last busy file is removed
      "tolm.jnl#2",  // before the journal is removed
  };
  for (const char* moment : moments) {
    SCOPED_TRACE(moment);
    Reset();
    RunResult killed = Run({std::string("TOLM_KILL_BEFORE=") + moment});
    EXPECT_EQ(killed.exitCode, -1) << killed.out;  // killed there
    RunResult next = Run();
    EXPECT_TRUE(next.exitCode >= 0 && next.exitCode <= 3) << next.out;
    ExpectSentExactlyOnce();
  }
}

// Killed at random moments (fixed seed), then run again: after each pair the hub is where one
// whole run leaves it.
TEST_F(KilledRescanTest, KilledAtRandomMomentsEveryRescanIsSentOnce) {
  // The shortest of three whole runs: one slowed by a busy machine would put most kills past
  // the end of the runs that follow.
  long long whole = 0;
  for (int timing = 0; timing < 3; ++timing) {
    Reset();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run().exitCode, 3);
    const long long took = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    whole = timing == 0 ? took : std::min(whole, took);
    ExpectSentExactlyOnce();
  }
  std::mt19937 random(20270105);
  int killed = 0;
  int midRescan = 0;  // killed with the journal, the pending rescans or a busy file left
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Reset();
    RunningTolm running = Start();
    // Every other round late in the run, where the rescans are sent.
    const long long from = round % 2 == 0 ? 0 : whole / 2;
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long long>(from, whole)(random)));
    if (!TolmEnded(running)) {
      kill(running.pid, SIGKILL);
      ++killed;
    }
    WaitTolm(running);
    if (Exists("tolm.jnl") || Exists("tolm.rsq") || !FilesEndingIn(dir_.path(), ".bsy").empty())
      ++midRescan;
    RunResult next = Run();
    EXPECT_TRUE(next.exitCode >= 0 && next.exitCode <= 3) << next.out;
    ExpectSentExactlyOnce();
  }
  EXPECT_GT(killed, 0);
  std::printf("killed %d times, %d of them after the save\n", killed, midRescan);
}

}  // namespace
}  // namespace tolm::test
