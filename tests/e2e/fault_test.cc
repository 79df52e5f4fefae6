// Whole runs against real faults: linked configuration files and queue, unusable lock files,
// FIFOs in place of input files, a doubled area line, a full disk, and many instances at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

const char kMain[] =
    "Address 2:50/1\n"
    "SquishCfg Squish.cfg\n"
    "NetMail netmail\n"
    "Node 2:50/10 pw10 A\n"
    "Node 2:50/20 pw20 A\n"
    "Node 2:50/5 upw A\n"
    "Uplink 2:50/5 !uplink.lst\n"
    "EchoArea COMP.OS A \"Operating systems\" 20\n"
    "EchoArea LOCAL.CHAT A \"Chat\"\n";
const char kSquish[] =
    "EchoArea COMP.OS msg/compos 10\n"
    "EchoArea LOCAL.CHAT msg/chat 10 20\n";
const char kQueue[] = "2:50/20.0 2:50/5.0 OLD.AREA 01-Jan-95@10:00:00\n";

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Starts the binary and waits at most timeout for it: a run that blocks is killed and fails
// the test instead of hanging it.
RunResult RunBounded(const std::string& dir, const std::vector<std::string>& args,
                     std::chrono::seconds timeout = std::chrono::seconds(10)) {
  RunningTolm running = StartTolm(dir, args);
  auto start = std::chrono::steady_clock::now();
  while (!TolmEnded(running) && std::chrono::steady_clock::now() - start < timeout) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!TolmEnded(running)) {
    ADD_FAILURE() << "the run blocked";
    kill(running.pid, SIGKILL);
  }
  return WaitTolm(running);
}

class FaultTest : public testing::Test {
 protected:
  FaultTest() {
    WriteFile(dir_.File("tolm.cfg"), kMain);
    WriteFile(dir_.File("Squish.cfg"), kSquish);
    WriteFile(dir_.File("uplink.lst"), "NEW.AREA\n");
    std::filesystem::create_directory(dir_.File("netmail"));
  }

  std::string Read(const std::string& name) { return ReadFile(dir_.File(name)); }
  std::vector<std::string> Netmail() { return Names(dir_.File("netmail")); }

  TempDir dir_;
};

// Sysops keep their configurations elsewhere and link them in: a save replaces the files
// behind the links, the links stay, and the backups hold the old content.
TEST_F(FaultTest, LinkedConfigurationsAndQueueAreReplacedThroughTheirLinks) {
  std::filesystem::remove(dir_.File("tolm.cfg"));
  std::filesystem::remove(dir_.File("Squish.cfg"));
  WriteFile(dir_.File("etc/tolm.cfg.real"), kMain);
  WriteFile(dir_.File("etc/Squish.cfg.real"), kSquish);
  WriteFile(dir_.File("etc/tolm.que.real"), kQueue);
  ASSERT_EQ(symlink("etc/tolm.cfg.real", dir_.File("tolm.cfg").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("etc/Squish.cfg.real").c_str(), dir_.File("Squish.cfg").c_str()),
            0);
  ASSERT_EQ(symlink("etc/tolm.que.real", dir_.File("tolm.que").c_str()), 0);

  ASSERT_EQ(RunTolm(dir_.path(), {"PASSIVE", "2:50/10"}).exitCode, 0);
  // NEW.AREA is queued and requested from the uplink.
  ASSERT_EQ(RunTolm(dir_.path(), {"LINK", "2:50/20", "-aNEW.AREA"}).exitCode, 1);
  for (const char* name : {"tolm.cfg", "Squish.cfg", "tolm.que"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsLink(dir_.File(name)));
  }
  EXPECT_EQ(Read("etc/tolm.cfg.real"),
            "Address 2:50/1\n"
            "SquishCfg Squish.cfg\n"
            "NetMail netmail\n"
            "Node 2:50/10 pw10 A\n"
            "Node 2:50/20 pw20 A\n"
            "Node 2:50/5 upw A\n"
            "Uplink 2:50/5 !uplink.lst\n"
            "EchoArea COMP.OS A\t\"Operating systems\"\t\t 10 20\n"
            "EchoArea LOCAL.CHAT A\t\"Chat\"\t\t 10\n");
  EXPECT_EQ(Read("etc/Squish.cfg.real"),
            "EchoArea COMP.OS msg/compos\t\n"
            "EchoArea LOCAL.CHAT msg/chat\t 20\n");
  const std::string queue = Read("etc/tolm.que.real");
  EXPECT_EQ(queue.substr(0, sizeof kQueue - 1), kQueue);
  EXPECT_EQ(queue.substr(sizeof kQueue - 1, 28), "2:50/20.0 2:50/5.0 NEW.AREA ");
  // The backups are copies of the old content in the current directory, never links.
  EXPECT_FALSE(IsLink(dir_.File("tolm.Old")));
  EXPECT_FALSE(IsLink(dir_.File("Squish.Old")));
  EXPECT_EQ(Read("tolm.Old"), kMain);
  EXPECT_EQ(Read("Squish.Old"), kSquish);
  // The temporaries were made beside the targets and renamed away.
  EXPECT_EQ(Names(dir_.File("etc")),
            (std::vector<std::string>{"Squish.cfg.real", "tolm.cfg.real", "tolm.que.real"}));
}

// A lock file that cannot be used at all ends the run at once with exit code 9.
TEST_F(FaultTest, UnusableLockFileEndsTheRunInsteadOfWaiting) {
  TempDir locks;
  std::filesystem::create_directory(locks.File("fifo"));
  ASSERT_TRUE(MakeFifo(locks.File("fifo/TOLMSQ")));
  std::filesystem::create_directories(locks.File("folder/TOLMSQ"));
  struct Case {
    const char* name;
    std::string lockDir;
    std::string error;
  };
  const Case cases[] = {
      {"FIFO", locks.File("fifo"), "ERROR: lock '" + locks.File("fifo/TOLMSQ") +
                                       "' Invalid argument\n"},
      {"directory", locks.File("folder"),
       "ERROR: lock '" + locks.File("folder/TOLMSQ") + "' Is a directory\n"},
      {"missing directory", locks.File("missing"),
       "ERROR: lock '" + locks.File("missing/TOLMSQ") + "' No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningTolm running = StartTolm(dir_.path(), {"LINK", "2:50/20", "-aCOMP.OS"}, {}, c.lockDir);
    auto start = std::chrono::steady_clock::now();
    while (!TolmEnded(running) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!TolmEnded(running)) kill(running.pid, SIGKILL);
    RunResult r = WaitTolm(running);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.out, "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n");
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(Read("tolm.cfg"), kMain);  // nothing ran
  }
}

// A FIFO where a file is read is refused like a file that cannot be opened, with a log line;
// the run goes on and ends.
TEST_F(FaultTest, FifosInPlaceOfInputFilesAreRefusedWithoutBlocking) {
  struct Case {
    const char* fifo;
    std::vector<std::string> args;
    int exitCode;
    const char* logLine;
  };
  const Case cases[] = {
      // The queue cannot be written, so nothing is saved and no request goes out.
      {"tolm.que", {"LINK", "2:50/20", "-aNEW.AREA"}, 0, "fido: fail(open) tolm.que\n"},
      {"uplink.lst", {"LINK", "2:50/20", "-aNEW.AREA"}, 0, "fido: fail(open) uplink.lst\n"},
      {"tolm.use", {"HELP", "2:50/20"}, 9, "ERROR: help text tolm.use is no readable file in "},
      {"areas.lst", {"-kareas.lst"}, 0, "fido: fail(open) areas.lst\n"},
      {"Squish.cfg", {"LIST", "2:50/20"}, 9, "fido: fail(open) Squish.cfg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    TempDir dir;
    WriteFile(dir.File("tolm.cfg"), kMain);
    WriteFile(dir.File("Squish.cfg"), kSquish);
    WriteFile(dir.File("uplink.lst"), "NEW.AREA\n");
    std::filesystem::create_directory(dir.File("netmail"));
    std::filesystem::remove(dir.File(c.fifo));
    ASSERT_TRUE(MakeFifo(dir.File(c.fifo)));
    RunResult r = RunBounded(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    const std::string log = ReadFile(dir.File("tolm.log"));
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    struct stat st {};
    ASSERT_EQ(lstat(dir.File(c.fifo).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // never replaced by a file
  }
}

// Two lines of one area cannot both be rebuilt from one area: the save is refused and says
// why, and no link of either line is lost. A run that leaves the area alone saves as ever.
TEST_F(FaultTest, DoubledAreaLineIsNeverRebuiltFromOneArea) {
  const std::string main = std::string(kMain) + "EchoArea comp.os A \"Again\" 30\n";
  WriteFile(dir_.File("tolm.cfg"), main);
  RunResult r = RunTolm(dir_.path(), {"PASSIVE", "2:50/10"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Read("tolm.cfg"), main);
  EXPECT_EQ(Read("Squish.cfg"), kSquish);
  EXPECT_EQ(Read("tolm.log"),
            " * AREA COMP.OS undefined in Squish.Cfg\n"  // the tosser line names comp.os
            " + comp.os  ..  Passive\n"
            " + LOCAL.CHAT   Passive\n"
            "ERROR: EchoArea comp.os stands twice in tolm.cfg (lines 8 and 10)\n"
            "ERROR: tolm.cfg not replaced, old file kept\n"
            "ERROR: Squish.cfg not replaced, old file kept\n");

  WriteFile(dir_.File("tolm.log"), "");
  ASSERT_EQ(RunTolm(dir_.path(), {"UNLINK", "2:50/10", "-aLOCAL.CHAT"}).exitCode, 0);
  EXPECT_EQ(Read("tolm.cfg"), main);
  EXPECT_EQ(Read("Squish.cfg"),
            "EchoArea COMP.OS msg/compos 10\n"
            "EchoArea LOCAL.CHAT msg/chat\t 20\n");
  EXPECT_EQ(Read("tolm.log").find("stands twice"), std::string::npos);
}

// The queue cannot be written whole: the old queue stays as it was, no temporary is left, and
// the run saves nothing, so the request to the uplink that the queue would remember does not go
// out either.
TEST_F(FaultTest, FullDiskWhileTheQueueIsWrittenKeepsTheOldQueue) {
  std::string queue;
  for (int i = 0; i < 400; ++i) {
    queue += "2:50/20.0 2:50/5.0 WAITING.AREA" + std::to_string(i) + " 01-Jan-95@10:00:00\n";
  }
  WriteFile(dir_.File("tolm.que"), queue);
  ASSERT_GT(queue.size(), 16384u);
  RunResult r = RunTolmLimited(dir_.path(), {"LINK", "2:50/10", "-aNEW.AREA"},
                               RunLimits{16384});
  EXPECT_EQ(Read("tolm.que"), queue);
  EXPECT_FALSE(FileExists(dir_.File("tolm.que.tmp")));
  EXPECT_NE(Read("tolm.log").find("ERROR: write 'tolm.que.tmp' File too large\n"),
            std::string::npos);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("netmail")));
}

// A report that does not fit is removed, and the exit code does not announce it.
TEST_F(FaultTest, FullDiskWhileANetmailIsWrittenLeavesNoMessage) {
  std::string main = kMain;
  std::string squish = kSquish;
  for (int i = 0; i < 60; ++i) {
    const std::string tag = "AREA" + std::to_string(i);
    main += "EchoArea " + tag + " A \"An area with a long description\"\n";
    squish += "EchoArea " + tag + " msg/" + tag + " 20\n";
  }
  WriteFile(dir_.File("tolm.cfg"), main);
  WriteFile(dir_.File("Squish.cfg"), squish);
  TempDir free;
  WriteFile(free.File("tolm.cfg"), main);
  WriteFile(free.File("Squish.cfg"), squish);
  std::filesystem::create_directory(free.File("netmail"));
  for (const char* command : {"AVAIL", "REPORT"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(RunTolm(free.path(), {command, "2:50/20"}).exitCode, 1);
    const std::string message = ReadFile(free.File("netmail/2.msg"));
    std::filesystem::remove(free.File("netmail/2.msg"));
    // The work file holds the text alone: it fits, the message with its header does not.
    const long limit = static_cast<long>(message.size()) - 100;
    WriteFile(dir_.File("tolm.log"), "");
    RunResult r = RunTolmLimited(dir_.path(), {command, "2:50/20"}, RunLimits{limit});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Netmail().empty());
    EXPECT_NE(Read("tolm.log").find("fail(create) netmail/2.msg\n"), std::string::npos);
  }
}

// Instances started at once run one after another through the lock, every one's link reaches
// the files, and SCAN runs started among them answer each request of their netmail directory
// exactly once.
TEST_F(FaultTest, InstancesStartedAtOnceAllKeepTheirLinks) {
  std::string main = "Address 2:50/1\nAlias Tolm\nSquishCfg Squish.cfg\nNetMail netmail\n";
  for (int node = 101; node <= 116; ++node) {
    main += "Node 2:50/" + std::to_string(node) + " pw A\n";
  }
  main += "EchoArea COMP.OS A \"Operating systems\"\nEchoArea LOCAL.CHAT A \"Chat\"\n";
  WriteFile(dir_.File("tolm.cfg"), main);
  WriteFile(dir_.File("Squish.cfg"),
            "EchoArea COMP.OS msg/compos 10\nEchoArea LOCAL.CHAT msg/chat 10\n");
  for (int node = 109; node <= 116; ++node) {
    TestMsg request;
    request.fromName = "Sysop";
    request.toName = "Tolm";
    request.subject = "pw";
    request.origNet = request.destNet = 50;
    request.origNode = static_cast<std::uint16_t>(node);
    request.destNode = 1;
    request.text = "+LOCAL.CHAT\r";
    WriteFile(dir_.File("netmail/" + std::to_string(node) + ".msg"), EncodeMsg(request));
  }
  TempDir locks;
  std::vector<RunningTolm> runs;
  for (int node = 101; node <= 108; ++node) {
    runs.push_back(StartTolm(dir_.path(), {"LINK", "2:50/" + std::to_string(node), "-aCOMP.OS"},
                             {}, locks.path()));
    if (node % 3 == 0) runs.push_back(StartTolm(dir_.path(), {"SCAN"}, {}, locks.path()));
  }
  for (RunningTolm& running : runs) {
    const int code = WaitTolm(running).exitCode;
    EXPECT_TRUE(code == 0 || code == 1) << code;  // 1: the SCAN that answered the requests
  }
  EXPECT_EQ(Read("Squish.cfg"),
            "EchoArea COMP.OS msg/compos\t 10 101 102 103 104 105 106 107 108\n"
            "EchoArea LOCAL.CHAT msg/chat\t 10 109 110 111 112 113 114 115 116\n");
  EXPECT_EQ(Read("tolm.cfg"), main);
  std::vector<int> answered;
  for (const std::string& name : Netmail()) {
    TestMsg msg;
    ASSERT_TRUE(DecodeMsg(Read("netmail/" + name), msg)) << name;
    if (msg.subject == "Recipe of Request") answered.push_back(msg.destNode);
    if (msg.toName == "Tolm") {
      EXPECT_NE(msg.attribute & 0x0004, 0) << name;  // marked Received
    }
  }
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<int>{109, 110, 111, 112, 113, 114, 115, 116}));
}

}  // namespace
}  // namespace tolm::test
