// Rescans by the robot against a node with a valid password and ill will: each area once per
// node and run, a budget of messages and bytes, hostile bases, busy files, an outbound that
// cannot be written, the flow file of another tool and the packet password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/robot_rescan_fixture.h"
#include "support/crashmail.h"

namespace tolm::test {
namespace {

// The id of a process that has ended.
int DeadProcessId() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<int>(child);
}

SquishMessage BigMessage(int n, size_t length) {
  SquishMessage m;
  m.subject = "Big " + std::to_string(n);
  m.control = "\x01MSGID: 2:50/20 " + std::to_string(300 + n);
  m.text = std::string(length, 'b') + "\rSEEN-BY: 50/20\r";
  m.arrivedDate = DosDateWord(2026, 12, 20);
  return m;
}

class RescanBoundsTest : public RobotRescanTest {
 protected:
  // The hub with further areas: ECHO.C on the *.MSG folder of ECHO.B, and BIG.AREA, a Squish
  // base of the test's own.
  std::string Config(const std::string& more = std::string()) const {
    return std::string(kMainConfig) + kRobot +
           "EchoArea ECHO.C A \"Same folder\"\nEchoArea BIG.AREA A \"Big\"\n"
           "EchoArea ECHO.H A \"Tosser's folder\"\n" +
           more;
  }
  void WriteSquishConfig(const std::string& more = std::string()) const {
    WriteFile(dir_.File("Squish.cfg"), std::string(kSquishConfig) +
                                           "EchoArea ECHO.C msg/echob\n"
                                           "EchoArea BIG.AREA msg/big -$\n"
                                           "EchoArea ECHO.H msg/hwm\n" +
                                           more);
  }
  RunResult ScanOn(const std::string& when, const std::string& config) {
    WriteFile(dir_.File("tolm.cfg"), config);
    return RunAt(when, {"SCAN"});
  }
  std::string Log() const { return File("tolm.log"); }
};

TEST_F(RescanBoundsTest, EachAreaOnceAndNoLineBeyondTheRunsBudget) {
  WriteSquishConfig();
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=2\r#ECHO.B R=2\r#ECHO.C R=1\r#COMP.OS\r"));
  RunResult r = ScanAt(Config("RescanBudget 3 16384\n"));
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(Body(Netmail("2.msg")),
            Receipt({"COMP.OS  .  %RESCAN Accepted", "ECHO.B  ..  %RESCAN Accepted",
                     "    (at most 1 messages: the limit of this system for one run)",
                     "ECHO.C  ..  %RESCAN Denied",
                     "    (the limit of 3 messages per run is reached: ask again later)",
                     "COMP.OS  .  %RESCAN Duplicate"}));
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 4", "Squish 5", "Msg 4"}));
}

TEST_F(RescanBoundsTest, AFrameNamedManyTimesIsSentOnceAndBytesStayWithinTheBudget) {
  WriteSquishConfig();
  // One frame of 60 KB that the index names 100 times, as the header counts.
  SquishWriter writer;
  writer.Add(BigMessage(1, 60000));
  std::string data = writer.Data();
  std::string index = writer.Index();
  data[4] = 100;
  std::string repeated;
  for (int i = 0; i < 100; ++i) repeated += index.substr(0, 12);
  WriteFile(dir_.File("msg/big.sqd"), data);
  WriteFile(dir_.File("msg/big.sqi"), repeated);
  Put("1.msg", Request(50, 10, "secret", "#BIG.AREA R=100\r"));
  ASSERT_EQ(ScanAt(Config("RescanCap 100\n")).exitCode, 3);
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Big 1"}));

  // Three of 30 KB and a newer one longer than a rescan sends, in a budget of 64 KB: the long
  // one is skipped, the newest two that fit are sent, and the receipt says so; the next area,
  // whose message no longer fits, is refused.
  auto reset = [&] {
    fs::remove(dir_.File("outbound/0032000a.flo"));
    fs::remove_all(dir_.File("netmail"));
    fs::create_directories(dir_.File("netmail"));
  };
  reset();
  SquishWriter big;
  for (int n = 1; n <= 3; ++n) big.Add(BigMessage(n, 30000));
  big.Add(BigMessage(4, 70000));
  big.WriteFiles(dir_.File("msg/big"));
  TestMsg large;
  large.fromName = "Bob";
  large.subject = "Large";
  large.dateTime = "24 Dec 26  09:00:00";
  large.text = std::string(20000, 'l') + "\rSEEN-BY: 50/20\r";
  WriteFile(dir_.File("msg/hwm/2.msg"), EncodeMsg(large));
  Put("1.msg", Request(50, 10, "secret", "#BIG.AREA R=100\r#ECHO.H R=1\r"));
  const std::string config = Config("RescanCap 100\nRescanBudget 1000 64\n");
  ASSERT_EQ(ScanAt(config).exitCode, 3);
  EXPECT_EQ(Body(Netmail("2.msg")),
            Receipt({"BIG.AREA    %RESCAN Accepted",
                     "    (at most 2 messages: the limit of this system for one run)",
                     "ECHO.H  ..  %RESCAN Denied",
                     "    (the limit of 64 KB per run is reached: ask again later)"}));
  std::string flow = File("outbound/0032000a.flo");
  packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Big 2", "Big 3"}));
  EXPECT_LE(fs::file_size(flow.substr(1, flow.size() - 2)), 64u * 1024);
  EXPECT_NE(Log().find(" * Rescan of BIG.AREA for 2:50/10.0: 1 messages longer than 64 KB"
                       " skipped\n"),
            std::string::npos)
      << Log();

  // The sysop's command word is not measured beforehand: the packet's writer keeps to the
  // bytes all the same.
  reset();
  WriteFile(dir_.File("tolm.cfg"), config);
  // (Its exit code is not what this is about.)
  const int code =
      RunAt("2026-12-26 12:00:00", {"RESCAN", "2:50/10", "-aBIG.AREA", "-r100"}).exitCode;
  ASSERT_TRUE(code == 0 || code == 2) << code;
  flow = File("outbound/0032000a.flo");
  packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Big 2", "Big 3"}));
  EXPECT_LE(fs::file_size(flow.substr(1, flow.size() - 2)), 64u * 1024);
  // The command word is decided as a request is, so the budget cuts it when it is accepted.
  EXPECT_NE(Log().find("    (at most 2 messages: the limit of this system for one run)\n"),
            std::string::npos)
      << Log();
}

TEST_F(RescanBoundsTest, MsgAreasSendNeitherTheHighWaterMarkNorAMessageTwiceNorALink) {
  WriteSquishConfig();
  auto msg = [](const std::string& subject, const std::string& text) {
    TestMsg m;
    m.fromName = "Bob";
    m.toName = "All";
    m.subject = subject;
    m.dateTime = "24 Dec 26  09:00:00";
    m.text = text;
    return EncodeMsg(m);
  };
  // The tosser's high-water mark is known by its content; a real message may be number 1.
  WriteFile(dir_.File("msg/hwm/1.msg"), msg("High wadda' mark", ""));
  WriteFile(dir_.File("msg/hwm/2.msg"), msg("Msg 2", "Two\rSEEN-BY: 50/20\r"));
  WriteFile(dir_.File("msg/hwm/00003.msg"), msg("Msg 3", "Three\rSEEN-BY: 50/20\r"));
  WriteFile(dir_.File("msg/hwm/3.MSG"), msg("Msg 3 again", "Three\rSEEN-BY: 50/20\r"));
  WriteFile(dir_.File("secret.txt"), msg("Not a message", "Private\r"));
  fs::create_symlink(dir_.File("secret.txt"), dir_.File("msg/hwm/5.msg"));
  Put("1.msg", Request(50, 10, "secret", "#ECHO.H R=3\r"));
  ASSERT_EQ(ScanAt(Config("RescanCap 10\n")).exitCode, 3);
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Msg 2", "Msg 3"}));
}

TEST_F(RescanBoundsTest, ABusyFileOfAKilledRunIsOursToRemoveAnotherProgramsIsRespected) {
  WriteSquishConfig();
  const std::string busy = "outbound/0032000a.bsy";
  struct Case {
    std::string content;
    bool ours;
  };
  const Case cases[] = {
      {std::to_string(DeadProcessId()) + " tolm\n", true},
      {"", false},
      {std::to_string(DeadProcessId()) + " mailer\n", false},
      {std::to_string(getpid()) + " tolm\n", false},  // a live run of ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    fs::remove(dir_.File("outbound/0032000a.flo"));
    fs::remove_all(dir_.File("netmail"));
    fs::create_directories(dir_.File("netmail"));
    WriteFile(dir_.File(busy), c.content);
    Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
    ASSERT_EQ(ScanAt(Config()).exitCode, c.ours ? 3 : 1);  // 2 for the packet sent
    EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"COMP.OS  .  %RESCAN Accepted"}));
    EXPECT_EQ(Exists("outbound/0032000a.flo"), c.ours);
    EXPECT_EQ(Exists(busy), !c.ours);
    EXPECT_EQ(Exists("tolm.rsq"), !c.ours);
    if (c.ours) continue;
    EXPECT_NE(Log().find("0032000a.bsy is held, not sent; kept for a later run\n"),
              std::string::npos);
    // Once the other program is done, a later run sends it, once.
    fs::remove(dir_.File(busy));
    ASSERT_EQ(ScanAt(Config()).exitCode, 2);
    ASSERT_EQ(ScanAt(Config()).exitCode, 0);
    std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 5"}));
    EXPECT_FALSE(Exists("tolm.rsq"));
  }
}

TEST_F(RescanBoundsTest, AnOutboundThatCannotBeWrittenKeepsTheRescanForSevenDays) {
  WriteSquishConfig();
  // The folder of zone 1 cannot be made: a file stands in its place.
  WriteFile(dir_.File("outbound.001"), "");
  const std::string config = Config();
  Put("1.msg", Request(10, 30, "far", "\x01INTL 1:10/1 1:10/30\r#COMP.OS R=1\r"));
  ASSERT_EQ(ScanOn("2026-12-26 12:00:00", config).exitCode, 1);
  const char kKept[] =
      " * Rescan for 1:10/30.0: no usable Outbound in the tosser's configuration, kept for a"
      " later run\n";
  EXPECT_NE(Log().find(kKept), std::string::npos) << Log();
  ASSERT_EQ(ScanOn("2026-12-28 12:00:00", config).exitCode, 0);
  EXPECT_TRUE(Exists("tolm.rsq"));
  fs::remove(dir_.File("outbound.001"));
  ASSERT_EQ(ScanOn("2026-12-29 12:00:00", config).exitCode, 2);
  std::vector<TestPacket> packets = FlowPackets("outbound.001/000a001e.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 5"}));
  EXPECT_FALSE(Exists("tolm.rsq"));

  // Kept for seven days from the first failure, then dropped with a line.
  fs::remove_all(dir_.File("outbound.001"));
  WriteFile(dir_.File("outbound.001"), "");
  Put("3.msg", Request(10, 30, "far", "\x01INTL 1:10/1 1:10/30\r#ECHO.B R=1\r"));
  ASSERT_EQ(ScanOn("2026-12-29 13:00:00", config).exitCode, 1);
  ASSERT_EQ(ScanOn("2027-01-04 12:00:00", config).exitCode, 0);
  EXPECT_TRUE(Exists("tolm.rsq"));
  ASSERT_EQ(ScanOn("2027-01-06 12:00:00", config).exitCode, 0);
  EXPECT_NE(Log().find(" * Rescan of ECHO.B for 1:10/30.0 dropped: not sent for 7 days\n"),
            std::string::npos);
  EXPECT_FALSE(Exists("tolm.rsq"));
}

TEST_F(RescanBoundsTest, APacketThatCannotBeWrittenWholeIsKeptAndSentLater) {
  WriteSquishConfig();
  SquishWriter big;
  big.Add(BigMessage(1, 30000));
  big.WriteFiles(dir_.File("msg/big"));
  WriteFile(dir_.File("tolm.cfg"), Config());
  Put("1.msg", Request(50, 10, "secret", "#BIG.AREA R=1\r"));
  // A disk that takes the small files of the run but not the packet.
  RunningTolm full = StartTolm(dir_.path(), {"SCAN"}, FakeTimeEnv("2026-12-26 12:00:00"),
                               std::string(), RunLimits{.fileSizeLimit = 16384});
  ASSERT_EQ(WaitTolm(full).exitCode, 1);
  EXPECT_EQ(Body(Netmail("2.msg")), Receipt({"BIG.AREA    %RESCAN Accepted"}));
  EXPECT_NE(Log().find(", kept for a later run\n"), std::string::npos) << Log();
  EXPECT_FALSE(Exists("outbound/0032000a.flo"));
  EXPECT_FALSE(Exists("outbound/0032000a.bsy"));
  EXPECT_TRUE(FilesEndingIn(dir_.File("outbound"), ".pkt").empty());
  EXPECT_TRUE(FilesEndingIn(dir_.File("outbound"), ".stg").empty());
  ASSERT_EQ(ScanAt(Config()).exitCode, 2);
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Big 1"}));
  EXPECT_FALSE(Exists("tolm.rsq"));
}

TEST_F(RescanBoundsTest, RescansThatCannotBeKeptStayInTheJournalForTheNextRun) {
  WriteSquishConfig();
  // tolm.rsq cannot be written: a folder that cannot be removed stands at its temporary.
  WriteFile(dir_.File("tolm.rsq.tmp/x"), "");
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
  ASSERT_EQ(ScanAt(Config()).exitCode, 1);
  EXPECT_NE(Log().find(" * tolm.jnl kept: its rescans could not be written to tolm.rsq\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(Exists("tolm.jnl"));
  EXPECT_FALSE(Exists("outbound/0032000a.flo"));
  fs::remove_all(dir_.File("tolm.rsq.tmp"));
  ASSERT_EQ(ScanAt(Config()).exitCode, 2);
  EXPECT_NE(Log().find(" * Finishing the interrupted run of tolm.jnl\n"), std::string::npos);
  EXPECT_FALSE(Exists("netmail/3.msg"));  // the receipt went out once
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Subjects(packets[0]), (std::vector<std::string>{"Squish 5"}));
  EXPECT_FALSE(Exists("tolm.jnl"));
  EXPECT_FALSE(Exists("tolm.rsq"));
}

TEST_F(RescanBoundsTest, APendingFileThatCannotBeReadIsPutAsideAndTheRescanSent) {
  WriteSquishConfig();
  WriteFile(dir_.File("tolm.rsq"), "tolm rescans 1\norder half");
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
  ASSERT_EQ(ScanAt(Config()).exitCode, 3);
  EXPECT_EQ(File("tolm.rsq.bad"), "tolm rescans 1\norder half");
  EXPECT_FALSE(Exists("tolm.rsq"));
  EXPECT_EQ(FlowPackets("outbound/0032000a.flo").size(), 1u);
  EXPECT_NE(Log().find("ERROR: tolm.rsq cannot be read (not a rescan list), kept as"
                       " tolm.rsq.bad\n"),
            std::string::npos);
}

TEST_F(RescanBoundsTest, TheFlowLineStartsALineOfItsOwnAndNamesThePacketAbsolutely) {
  WriteSquishConfig();
  WriteFile(dir_.File("outbound/0032000a.flo"), "^/fido/outbound/other.pkt");
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
  ASSERT_EQ(ScanAt(Config()).exitCode, 3);
  const std::string flow = File("outbound/0032000a.flo");
  const std::string first = "^/fido/outbound/other.pkt\n^" + dir_.path() + "/outbound/";
  EXPECT_EQ(flow.substr(0, first.size()), first) << flow;
  EXPECT_EQ(flow.substr(flow.size() - 5), ".pkt\n");
}

TEST_F(RescanBoundsTest, ThePacketCarriesTheNodesPacketPasswordAndTheLogNeverNamesIt) {
  WriteSquishConfig("Password 2:50/10 SeCrEt ; for the mailer\nPassword 2:50/20 other\n");
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
  ASSERT_EQ(ScanAt(Config()).exitCode, 3);
  std::vector<TestPacket> packets = FlowPackets("outbound/0032000a.flo");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header.substr(26, 8), std::string("SeCrEt\0\0", 8));
  EXPECT_EQ(Log().find("SeCrEt"), std::string::npos);
}

TEST_F(RescanBoundsTest, ALockedBaseIsWaitedForOncePerRun) {
  WriteSquishConfig();
  // The tosser's write lock on the base, held for the whole run.
  int fd = open(dir_.File("msg/compos.sqd").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  Put("1.msg", Request(50, 10, "secret", "#COMP.OS R=1\r"));
  Put("3.msg", Request(10, 30, "far", "\x01INTL 1:10/1 1:10/30\r#COMP.OS R=1\r"));
  ASSERT_EQ(ScanAt(Config()).exitCode, 1);
  close(fd);
  const std::string log = Log();
  EXPECT_NE(log.find("msg/compos.sqd is locked)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("msg/compos.sqd is locked, as it was earlier in this run)\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace tolm::test
