// SCAN and AUTOCREATE against real faults: mail directories that are missing, replaced,
// unreadable or read-only, a message that vanishes between listing and opening, a disk that
// fills while a packet or the configurations are written, a run killed at random moments, and
// scans started together with other instances.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// Node 2:50/10 asks for areas by netmail; 2:50/99 feeds new areas (BadArea, AutoCreate) and
// is the uplink of every NEW. tag.
const char kMain[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile outbound\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 pw10 A \"Joe Sysop\"\n"
    "Node 2:50/99 uppw A\n"
    "Uplink 2:50/99 NEW.\n"
    "AutoCreate 2:50/99 A * -$ msgbase HPFS \"\" \"\"\n"
    "AutoCreate 2:50/99.1 A * -$ msgbase HPFS \"\" \"\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea LOCAL.CHAT A \"Chat\"\n";
const char kSquish[] =
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.OS msgbase/compos -$ 99\n"
    "EchoArea LOCAL.CHAT msgbase/chat -$\n";

TestMsg Request(std::uint16_t node, const std::string& subject, const std::string& text,
                const std::string& from = "Joe Sysop") {
  return RequestMsg({.net = 50, .node = node, .from = from, .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

// An echomail message that the tosser left in its BadArea base; one from a point is deleted
// once its area was created.
TestMsg BadAreaMessage(const std::string& tag, int point = 0) {
  TestMsg m;
  m.fromName = "Some One";
  m.toName = "All";
  m.subject = "Hello";
  m.dateTime = "24 Dec 26  10:00:00";
  m.origNet = 50;
  m.origNode = 99;
  m.destNet = 50;
  m.destNode = 1;
  m.text = (point ? "\x01" "FMPT " + std::to_string(point) + "\r" : "") + "AREA:" + tag +
           "\rHello\r";
  return m;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScanFaultTest : public testing::Test {
 protected:
  ScanFaultTest() {
    WriteFile(dir_.File("tolm.cfg"), kMain);
    WriteFile(dir_.File("Squish.cfg"), kSquish);
    fs::create_directories(dir_.File("netmail"));
    fs::create_directories(dir_.File("bad"));
    fs::create_directories(dir_.File("outbound"));
    fs::create_directories(dir_.File("msgbase"));
  }

  void Put(const std::string& name, const TestMsg& msg) {
    WriteFile(dir_.File("netmail/" + name), EncodeMsg(msg));
  }
  std::string Read(const std::string& name) { return ReadFile(dir_.File(name)); }
  TestMsg Message(const std::string& path) {
    TestMsg msg;
    EXPECT_TRUE(DecodeMsg(Read(path), msg)) << path;
    return msg;
  }
  bool Received(const std::string& path) { return (Message(path).attribute & 0x0004) != 0; }
  // The receipts in the netmail directory.
  int Receipts() {
    int n = 0;
    for (const std::string& name : Names(dir_.File("netmail"))) {
      if (Message("netmail/" + name).subject == "Recipe of Request") ++n;
    }
    return n;
  }

  TempDir dir_;
};

// A directory that is missing, a file in its place, one that cannot be listed and one that
// cannot be written. Promise: a directory that cannot be read stops the run before it acts
// (exit code 9, the directory named); one that cannot be written is logged and the rest is
// done; nothing is reported as written that was not, and once the directory is usable again
// the next run carries out what waited, exactly once.
TEST_F(ScanFaultTest, UnusableMailDirectoriesAreLoggedAndTheNextRunDoesTheWork) {
  // As root, permission bits stop nothing: those runs go as an unprivileged user.
  const bool asRoot = geteuid() == 0;
  enum class Form { Missing, File, Unreadable, ReadOnly };
  struct Case {
    const char* name;
    const char* dir;
    Form form;
  };
  const Case cases[] = {
      {"netmail missing", "netmail", Form::Missing},
      {"netmail is a file", "netmail", Form::File},
      {"netmail unreadable", "netmail", Form::Unreadable},
      {"netmail read-only", "netmail", Form::ReadOnly},
      {"BadArea missing", "bad", Form::Missing},
      {"BadArea is a file", "bad", Form::File},
      {"BadArea unreadable", "bad", Form::Unreadable},
      {"BadArea read-only", "bad", Form::ReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    WriteFile(dir.File("tolm.cfg"), kMain);
    WriteFile(dir.File("Squish.cfg"), kSquish);
    WriteFile(dir.File("netmail/1.msg"), EncodeMsg(Request(10, "pw10", "+LOCAL.CHAT\r")));
    WriteFile(dir.File("bad/1.msg"), EncodeMsg(BadAreaMessage("NEW.ECHO", 1)));
    fs::create_directories(dir.File("msgbase"));
    fs::create_directories(dir.File("outbound"));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    const std::string faulty = dir.File(c.dir);
    const std::string kept = dir.File(std::string(c.dir) + ".kept");
    RunLimits limits;
    switch (c.form) {
      case Form::Missing:
        fs::rename(faulty, kept);
        break;
      case Form::File:
        fs::rename(faulty, kept);
        WriteFile(faulty, "not a directory\n");
        break;
      case Form::Unreadable:
        chmod(faulty.c_str(), 0333);
        if (asRoot) limits.userId = kUnprivilegedUser;
        break;
      case Form::ReadOnly:
        chmod(faulty.c_str(), 0555);
        if (asRoot) limits.userId = kUnprivilegedUser;
        break;
    }
    if (limits.userId >= 0) {
      const std::string blocker = UserCannotWorkIn(dir.path(), limits.userId);
      if (!blocker.empty()) GTEST_SKIP() << blocker;
    }
    RunResult r = RunTolmLimited(dir.path(), {"AUTOCREATE"}, limits);
    const std::string log = ReadFile(dir.File("tolm.log"));
    const std::string squish = ReadFile(dir.File("Squish.cfg"));
    const bool netmail = std::string(c.dir) == "netmail";
    if (c.form == Form::ReadOnly) {
      // Readable: the work is done and saved; what cannot be written is logged.
      EXPECT_TRUE(Contains(squish, "EchoArea NEW.ECHO")) << log;
      EXPECT_TRUE(Contains(squish, "EchoArea LOCAL.CHAT msgbase/chat -$\t 10\n")) << squish;
      if (netmail) {
        EXPECT_TRUE(Contains(log, "fail(create) netmail/2.msg\n")) << log;
        // No receipt went out: the request waits for the next run to answer it.
        EXPECT_EQ(r.exitCode, 0) << log;
        TestMsg request;
        ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/1.msg")), request));
        EXPECT_EQ(request.attribute & 0x0004, 0);
      } else {
        EXPECT_FALSE(Contains(log, "ERROR")) << log;  // the BadArea base is only read
        EXPECT_EQ(r.exitCode, 1);                      // the receipt
      }
    } else {
      // Neither directory's work is done: the run stops before it acts, and says why.
      const std::string stopLine = std::string("ERROR: ") + (netmail ? "NetMail" : "BadArea") +
                                   " directory " + c.dir + " " +
                                   (c.form == Form::Missing ? "does not exist"
                                    : c.form == Form::File  ? "is no directory"
                                                            : "cannot be listed") +
                                   "\n";
      EXPECT_EQ(log, stopLine);
      EXPECT_EQ(r.err, stopLine);
      if (c.form == Form::File) {
        EXPECT_EQ(ReadFile(faulty), "not a directory\n");
      }
      EXPECT_EQ(squish, kSquish);
      EXPECT_EQ(r.exitCode, 9) << log;
    }

    // The directory is usable again: what waited is done, and nothing twice.
    if (c.form == Form::Missing || c.form == Form::File) {
      fs::remove(faulty);
      fs::rename(kept, faulty);
    }
    chmod(faulty.c_str(), 0777);
    WriteFile(dir.File("tolm.log"), "");
    RunResult next = RunTolm(dir.path(), {"AUTOCREATE"});
    const std::string after = ReadFile(dir.File("Squish.cfg"));
    EXPECT_EQ(Count(after, "EchoArea NEW.ECHO"), 1) << after;
    EXPECT_EQ(Count(after, "EchoArea LOCAL.CHAT msgbase/chat -$\t 10\n"), 1) << after;
    TestMsg request;
    ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/1.msg")), request));
    EXPECT_NE(request.attribute & 0x0004, 0);
    // The BadArea message stays; its area exists now and is not made again.
    EXPECT_TRUE(FileExists(dir.File("bad/1.msg")));
    const std::string nextLog = ReadFile(dir.File("tolm.log"));
    EXPECT_FALSE(Contains(nextLog, "fail")) << nextLog;
    EXPECT_FALSE(Contains(nextLog, "not sent")) << nextLog;
  }
}

// Messages deleted by another program after the listing was taken. Promise: each is logged
// and not processed, the others are answered and marked, the run ends normally, and the next
// run finds nothing left to do.
TEST_F(ScanFaultTest, MessagesThatVanishAfterTheListingAreLoggedAndSkipped) {
  constexpr int kRequests = 300;
  constexpr int kVanishing = 100;
  // All from one node, and all to be carried out in this one run.
  WriteFile(dir_.File("tolm.cfg"), std::string("NodeRequests 300\n") + kMain);
  for (int i = 1; i <= kRequests; ++i) {
    Put(std::to_string(1000 + i) + ".msg", Request(10, "pw10", i % 2 ? "+COMP.OS\r" : "-COMP.OS\r"));
  }
  // The first receipt, held until the save with its bytes kept in the run's spool
  // ("tolm.spl"), shows that the listing was taken; the run is held while the last messages of
  // its listing go.
  const std::string firstReceipt = dir_.File("tolm.spl");
  RunningTolm running = StartTolm(dir_.path(), {"SCAN"});
  auto start = std::chrono::steady_clock::now();
  while (!FileExists(firstReceipt) && !TolmEnded(running) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
  }
  ASSERT_EQ(kill(running.pid, SIGSTOP), 0);
  for (int i = kRequests - kVanishing + 1; i <= kRequests; ++i) {
    fs::remove(dir_.File("netmail/" + std::to_string(1000 + i) + ".msg"));
  }
  ASSERT_EQ(kill(running.pid, SIGCONT), 0);
  RunResult r = WaitTolm(running);
  EXPECT_EQ(r.exitCode, 1);
  const std::string log = Read("tolm.log");
  for (int i = 1; i <= kRequests; ++i) {
    const std::string name = "netmail/" + std::to_string(1000 + i) + ".msg";
    SCOPED_TRACE(name);
    if (i > kRequests - kVanishing) {
      EXPECT_TRUE(Contains(log, "failed open " + name + "\n"));
      EXPECT_FALSE(FileExists(dir_.File(name)));
    } else {
      EXPECT_TRUE(Received(name));
    }
  }
  EXPECT_EQ(Receipts(), kRequests - kVanishing);
  // The last request answered unlinked the node.
  EXPECT_TRUE(Contains(Read("Squish.cfg"), "EchoArea COMP.OS msgbase/compos -$\t 99\n"))
      << Read("Squish.cfg");

  WriteFile(dir_.File("tolm.log"), "");
  EXPECT_EQ(RunTolm(dir_.path(), {"SCAN"}).exitCode, 0);
  EXPECT_EQ(Read("tolm.log"), "");
  EXPECT_EQ(Receipts(), kRequests - kVanishing);
}

// The area announcement does not fit on the disk. Promise: the areas are created (their save
// came first), the packet is removed again rather than left half-written for the mailer, the
// exit code does not announce it, and the failure is logged.
TEST_F(ScanFaultTest, FullDiskWhileThePacketIsWrittenLeavesNoPacket) {
  // A long origin line makes the packet the largest file of the run.
  const std::string main = "Origin " + std::string(3000, 'o') +
                           "\nAddress 2:50/1\nNetFile outbound\nSquishCfg Squish.cfg\n"
                           "Node 2:50/99 uppw A\n"
                           "AutoCreate 2:50/99 A * -$ msgbase HPFS \"\" \"LOCAL.CHAT\"\n"
                           "EchoArea LOCAL.CHAT A \"\"\n";
  auto prepare = [&](const TempDir& dir) {
    WriteFile(dir.File("tolm.cfg"), main);
    WriteFile(dir.File("tolm.use"), "Help\n");
    WriteFile(dir.File("Squish.cfg"), kSquish);
    WriteFile(dir.File("bad/1.msg"), EncodeMsg(BadAreaMessage("NEW.ECHO")));
    fs::create_directories(dir.File("netmail"));
    fs::create_directories(dir.File("outbound"));
    fs::create_directories(dir.File("msgbase"));
  };
  TempDir free;
  prepare(free);
  ASSERT_EQ(RunTolm(free.path(), {"AUTOCREATE"}).exitCode, 2);
  const std::vector<std::string> packets = Names(free.File("outbound"));
  ASSERT_EQ(packets.size(), 1u);
  const long packetSize = static_cast<long>(fs::file_size(free.File("outbound/" + packets[0])));
  long largestOther = 0;
  for (const std::string& name : Names(free.path())) {
    if (fs::is_regular_file(free.File(name))) {
      largestOther = std::max(largestOther, static_cast<long>(fs::file_size(free.File(name))));
    }
  }
  ASSERT_LT(largestOther, packetSize - 1);

  TempDir dir;
  prepare(dir);
  RunResult r = RunTolmLimited(dir.path(), {"AUTOCREATE"}, RunLimits{packetSize - 1});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Names(dir.File("outbound")).empty());
  EXPECT_EQ(ReadFile(dir.File("Squish.cfg")), ReadFile(free.File("Squish.cfg")));
  EXPECT_EQ(ReadFile(dir.File("tolm.cfg")), ReadFile(free.File("tolm.cfg")));
  EXPECT_TRUE(Contains(ReadFile(dir.File("tolm.log")), "fail(create) outbound/" + packets[0]))
      << ReadFile(dir.File("tolm.log"));
}

// The configurations do not fit while AUTOCREATE writes the new areas. Promise: both files and
// the queue keep their old content, no temporary is left, nothing is announced or deleted, and
// the next run creates every area once.
TEST_F(ScanFaultTest, FullDiskWhileAreasAreCreatedKeepsBothFilesAndCreatesThemNextRun) {
  std::string main = kMain;
  std::string squish = kSquish;
  for (int i = 0; i < 80; ++i) {
    const std::string tag = "OLD.AREA" + std::to_string(i);
    main += "EchoArea " + tag + " A \"An area of old\"\n";
    squish += "EchoArea " + tag + " msgbase/old" + std::to_string(i) + " -$ 99\n";
  }
  WriteFile(dir_.File("tolm.cfg"), main);
  WriteFile(dir_.File("Squish.cfg"), squish);
  const std::string queue = "2:50/10.0 2:50/99.0 NEW.ECHO0 05-Jan-95@14:03:07\n";
  WriteFile(dir_.File("tolm.que"), queue);
  constexpr int kNew = 8;
  for (int i = 0; i < kNew; ++i) {
    WriteFile(dir_.File("bad/" + std::to_string(i + 1) + ".msg"),
              EncodeMsg(BadAreaMessage("NEW.ECHO" + std::to_string(i))));
  }
  const long limit = static_cast<long>(std::max(main.size(), squish.size())) + 200;
  RunResult r = RunTolmLimited(dir_.path(), {"AUTOCREATE"}, RunLimits{limit});
  const std::string log = Read("tolm.log");
  EXPECT_EQ(r.exitCode, 0) << log;
  EXPECT_EQ(Read("Squish.cfg"), squish);
  EXPECT_EQ(Read("tolm.cfg"), main);
  EXPECT_EQ(Read("tolm.que"), queue);
  EXPECT_TRUE(Contains(log, "File too large")) << log;
  EXPECT_TRUE(Contains(log, "ERROR: Squish.cfg not replaced, old file kept\n")) << log;
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"Squish.cfg", "TOLMSQ", "bad", "msgbase",
                                                           "netmail", "outbound", "tolm.cfg",
                                                           "tolm.log", "tolm.que"}));
  EXPECT_EQ(Names(dir_.File("bad")).size(), static_cast<size_t>(kNew));
  EXPECT_TRUE(Names(dir_.File("netmail")).empty());  // no area-available notice

  ASSERT_EQ(RunTolm(dir_.path(), {"AUTOCREATE"}).exitCode, 1);  // the notice to 2:50/10
  const std::string created = Read("Squish.cfg");
  const std::string createdMain = Read("tolm.cfg");
  for (int i = 0; i < kNew; ++i) {
    SCOPED_TRACE(i);
    const std::string line = "EchoArea NEW.ECHO" + std::to_string(i) + "\t";
    EXPECT_EQ(Count(created, line), 1);
    EXPECT_EQ(Count(createdMain, line), 1);
  }
  EXPECT_FALSE(FileExists(dir_.File("tolm.que")) && !Read("tolm.que").empty());
}

// The request to the uplink cannot be written (a read-only netmail directory). Promise: the
// queue does not keep the entry (kept, it would answer every later request "Request exist at"
// and the uplink would never be asked), the failure is logged, the exit code claims no
// netmail, and the next run queues the tag and asks the uplink.
TEST_F(ScanFaultTest, UplinkRequestThatCannotBeSentIsNotQueued) {
  chmod(dir_.path().c_str(), 0777);
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
  }
  chmod(dir_.File("netmail").c_str(), 0555);
  RunLimits limits;
  if (geteuid() == 0) limits.userId = kUnprivilegedUser;  // root meets no permission bits
  if (limits.userId >= 0) {
    const std::string blocker = UserCannotWorkIn(dir_.path(), limits.userId);
    if (!blocker.empty()) GTEST_SKIP() << blocker;
  }
  RunResult r = RunTolmLimited(dir_.path(), {"LINK", "2:50/10", "-aNEW.AREA"}, limits);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Read("tolm.que"), "");
  const std::string log = Read("tolm.log");
  EXPECT_TRUE(Contains(log, "fail(create) netmail/2.msg\n")) << log;
  // The result line, the log and the request logs tell of no request that did not go out.
  EXPECT_TRUE(Contains(
      r.out, "NEW.AREA  .  Not requested: the request to 2:50/99.0 could not be sent\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "Requested from")) << r.out;
  EXPECT_FALSE(Contains(log, " - Sent ")) << log;
  EXPECT_FALSE(FileExists(dir_.File("tolm-upl.log")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
  // Nothing asks again for a LINK of the command line: the console and the log say so.
  const std::string notSent =
      " * NEW.AREA not requested from 2:50/99.0: the request could not be sent, nothing was "
      "queued\n";
  EXPECT_TRUE(Contains(log, notSent)) << log;
  EXPECT_TRUE(Contains(r.err, notSent)) << r.err;
  EXPECT_FALSE(Contains(log, "asked again next run")) << log;

  chmod(dir_.File("netmail").c_str(), 0777);
  RunResult next = RunTolm(dir_.path(), {"LINK", "2:50/10", "-aNEW.AREA"});
  EXPECT_EQ(next.exitCode, 1);
  EXPECT_TRUE(Contains(next.out, "NEW.AREA  .  Requested from 2:50/99.0\n")) << next.out;
  EXPECT_EQ(Message("netmail/2.msg").fromName, "AutoLinkRequest");
  EXPECT_TRUE(Contains(Message("netmail/2.msg").text, "\rNEW.AREA\r"));
  EXPECT_EQ(Read("tolm.que").substr(0, 29), "2:50/10.0 2:50/99.0 NEW.AREA ");
  EXPECT_TRUE(Contains(Read("tolm-upl.log"), "+new.area")) << Read("tolm-upl.log");
  EXPECT_TRUE(Contains(Read("tolm-req.log"), "new.area")) << Read("tolm-req.log");
}

// A request netmail that was written but discarded with a failed save is in neither request
// log: they tell of what went out.
TEST_F(ScanFaultTest, RequestLogsNameOnlyRequestsThatWentOut) {
  // A directory where the queue's temporary belongs: the save fails once the mail is written.
  WriteFile(dir_.File("tolm.que.tmp/keep"), "");
  RunResult r = RunTolm(dir_.path(), {"LINK", "2:50/10", "-aNEW.AREA"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string log = Read("tolm.log");
  EXPECT_TRUE(Contains(log, " * Nothing saved: 1 netmail and 0 packets of this run not sent\n"))
      << log;
  EXPECT_FALSE(FileExists(dir_.File("tolm-upl.log")));
  EXPECT_FALSE(FileExists(dir_.File("tolm-req.log")));
  EXPECT_FALSE(FileExists(dir_.File("netmail/2.msg")));
}

// Twenty downlinks send 200 requests that link and unlink ten areas and ask the uplink for new
// ones; each downlink's later requests undo some of its earlier ones, so the order counts.
class KilledScanTest : public testing::Test {
 protected:
  static constexpr int kNodes = 20;
  static constexpr int kAreas = 10;
  static constexpr int kRequests = 200;

  static std::string AreaTag(int i) { return "AREA.0" + std::to_string(i); }
  static int NodeOf(int k) { return 101 + k % kNodes; }
  static std::string NewTag(int k) { return "NEW.N" + std::to_string(k); }
  static int Linked(int k) { return (NodeOf(k) + k / kNodes) % kAreas; }
  static int Unlinked(int k) { return (NodeOf(k) + 3 * (k / kNodes) + 1) % kAreas; }
  static std::string MessageName(int k) { return "netmail/" + std::to_string(1000 + k) + ".msg"; }

  static void Prepare(const TempDir& dir) {
    std::string main = "Address 2:50/1\nAlias Tolm\nNetMail netmail\nSquishCfg Squish.cfg\n";
    for (int n = 101; n < 101 + kNodes; ++n) {
      main += "Node 2:50/" + std::to_string(n) + " pw" + std::to_string(n) + " A\n";
    }
    main += "Node 2:50/99 uppw A\nUplink 2:50/99 NEW.\n";
    std::string squish;
    for (int i = 0; i < kAreas; ++i) {
      main += "EchoArea " + AreaTag(i) + " A \"Area " + std::to_string(i) + "\"\n";
      squish += "EchoArea " + AreaTag(i) + " msgbase/area" + std::to_string(i) + " -$ 99\n";
    }
    WriteFile(dir.File("tolm.cfg"), main);
    WriteFile(dir.File("tolm.use"), "Help\n");
    WriteFile(dir.File("Squish.cfg"), squish);
    for (int k = 0; k < kRequests; ++k) {
      const std::string text = "+" + AreaTag(Linked(k)) + "\r-" + AreaTag(Unlinked(k)) + "\r+" +
                               NewTag(k) + "\r";
      const auto node = static_cast<std::uint16_t>(NodeOf(k));
      WriteFile(dir.File(MessageName(k)),
                EncodeMsg(Request(node, "pw" + std::to_string(node), text, "Sysop")));
    }
  }

  // The links of every area once every request was carried out once, in order.
  static std::vector<std::set<int>> Expected() {
    std::vector<std::set<int>> links(kAreas);
    for (int k = 0; k < kRequests; ++k) {
      links[static_cast<size_t>(Linked(k))].insert(NodeOf(k));
      links[static_cast<size_t>(Unlinked(k))].erase(NodeOf(k));
    }
    return links;
  }

  // The links of every area as Squish.cfg holds them; a line that is not whole fails the test.
  static std::vector<std::set<int>> SavedLinks(const std::string& squish) {
    std::vector<std::set<int>> links(kAreas);
    std::vector<std::string> lines;
    for (size_t start = 0; start < squish.size();) {
      size_t end = squish.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "a line without its end: " << squish.substr(start);
      if (end == std::string::npos) break;
      lines.push_back(squish.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(kAreas)) << squish;
    for (size_t i = 0; i < lines.size() && i < links.size(); ++i) {
      const std::string head = "EchoArea " + AreaTag(static_cast<int>(i)) + " msgbase/area" +
                               std::to_string(i) + " -$";
      EXPECT_EQ(lines[i].substr(0, head.size()), head) << lines[i];
      std::string words = lines[i].substr(std::min(head.size(), lines[i].size()));
      for (size_t at = 0; at < words.size();) {
        at = words.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        size_t end = words.find_first_of(" \t", at);
        int node = std::stoi(words.substr(at, end - at));
        if (node != 99) links[i].insert(node);
        at = end;
      }
    }
    return links;
  }

  static std::vector<std::string> QueueLines(const std::string& queue) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < queue.size();) {
      size_t end = queue.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "a queue line without its end";
      if (end == std::string::npos) break;
      lines.push_back(queue.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  static ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  static bool MarkedFirst(const TempDir& dir) {
    const std::string bytes = ReadFile(dir.File(MessageName(0)));
    return bytes.size() > 186 && (static_cast<unsigned char>(bytes[186]) & 0x04) != 0;
  }

  // Every netmail file but the requests: each must be a whole message of the robot, ended by
  // its tear line and zero byte. Counted by sender: the receipts and the uplink requests.
  static std::map<std::string, int> RobotMail(const TempDir& dir) {
    std::set<std::string> requests;
    for (int k = 0; k < kRequests; ++k) requests.insert(MessageName(k).substr(8));
    std::map<std::string, int> bySender;
    for (const std::string& name : Names(dir.File("netmail"))) {
      if (requests.count(name) != 0) continue;
      SCOPED_TRACE(name);
      // A staging file of a killed run is no message: only "*.msg" names reach the mailer.
      if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
      TestMsg msg;
      EXPECT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/" + name)), msg));
      EXPECT_TRUE(msg.terminated);
      EXPECT_TRUE(Contains(msg.text, "\r--- Quorbel(OS/2) 0.42\r"));
      ++bySender[msg.fromName];
    }
    return bySender;
  }

  int Marked(const TempDir& dir) {
    int marked = 0;
    for (int k = 0; k < kRequests; ++k) {
      TestMsg msg;
      EXPECT_TRUE(DecodeMsg(ReadFile(dir.File(MessageName(k))), msg));
      if ((msg.attribute & 0x0004) != 0) ++marked;
    }
    return marked;
  }
};

// Killed at random moments (fixed seed) while it answers 200 requests. Promise after every
// kill: both configurations and the queue read back whole (CHECK finds nothing), each holds
// its old content or the complete new one, no request is marked that was not saved, every
// message file of the robot is whole and none is there before its save. The run after the
// last kill completes normally, and in the end every request was carried out and answered
// once: every message is marked, every node's links are as its requests asked, there is one
// receipt per request and one request to the uplink.
TEST_F(KilledScanTest, KilledAtRandomMomentsEveryRequestIsCarriedOutOnce) {
  TempDir timing;
  Prepare(timing);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTolm(timing.path(), {"SCAN"}).exitCode, 1);
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(SavedLinks(ReadFile(timing.File("Squish.cfg"))), Expected());

  TempDir dir;
  Prepare(dir);
  const std::string initialSquish = ReadFile(dir.File("Squish.cfg"));
  const std::string initialMain = ReadFile(dir.File("tolm.cfg"));
  std::mt19937 random(20261224);
  const long long wholeMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(whole).count();
  int killed = 0;
  int killedAfterSave = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The moments taken in turn: within the scan, right after Squish.cfg was replaced, right
    // after the queue was, and while the requests are being marked; each a little later by
    // a random delay.
    const int moment = round % 4;
    const ino_t squishBefore = InodeOf(dir.File("Squish.cfg"));
    const ino_t queueBefore = InodeOf(dir.File("tolm.que"));
    RunningTolm running = StartTolm(dir.path(), {"SCAN"});
    auto started = std::chrono::steady_clock::now();
    auto reached = [&] {
      switch (moment) {
        case 0:
          return true;
        case 1:
          return InodeOf(dir.File("Squish.cfg")) != squishBefore;
        case 2:
          return InodeOf(dir.File("tolm.que")) != queueBefore;
        default:
          return MarkedFirst(dir);
      }
    };
    while (!reached() && !TolmEnded(running) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    }
    const long long wait = moment == 0 ? wholeMicros : moment == 3 ? 3000 : 300;
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long long>(0, wait)(random)));
    if (!TolmEnded(running)) {
      kill(running.pid, SIGKILL);
      ++killed;
    }
    WaitTolm(running);
    // The readers of a run find nothing wrong in any of the three files.
    RunResult check = RunTolm(dir.path(), {"CHECK"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(ReadFile(dir.File("tolm.cfg")), initialMain);  // only links of the tosser change
    const std::string squish = ReadFile(dir.File("Squish.cfg"));
    const bool saved = squish != initialSquish;
    if (saved) {
      EXPECT_EQ(SavedLinks(squish), Expected());
    }
    const std::vector<std::string> queue = QueueLines(ReadFile(dir.File("tolm.que")));
    EXPECT_TRUE(queue.empty() || queue.size() == static_cast<size_t>(kRequests)) << queue.size();
    const int marked = Marked(dir);
    if (marked > 0) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(queue.size(), static_cast<size_t>(kRequests));
    }
    if (saved && marked < kRequests) ++killedAfterSave;
    // No message is cut off, and none is there before the save that it answers.
    const std::map<std::string, int> mail = RobotMail(dir);
    if (!saved) {
      EXPECT_TRUE(mail.empty());
    }
  }
  EXPECT_GT(killed, 0);
  std::printf("killed %d times, %d of them after the save\n", killed, killedAfterSave);

  RunResult last = RunTolm(dir.path(), {"SCAN"});
  EXPECT_TRUE(last.exitCode == 0 || last.exitCode == 1) << last.out;
  EXPECT_EQ(Marked(dir), kRequests);
  EXPECT_EQ(SavedLinks(ReadFile(dir.File("Squish.cfg"))), Expected());
  // Each new tag was queued once and asked of the uplink.
  std::map<std::string, int> queued;
  for (const std::string& line : QueueLines(ReadFile(dir.File("tolm.que")))) {
    const size_t tag = line.find(' ', line.find(' ') + 1) + 1;
    ++queued[line.substr(tag, line.find(' ', tag) - tag)];
  }
  // Every request answered once: one receipt each, and the uplink asked once; no staging file
  // or journal is left.
  const std::map<std::string, int> mail = RobotMail(dir);
  EXPECT_EQ(mail, (std::map<std::string, int>{{"AutoLinkRequest", 1}, {"Quorbel", kRequests}}));
  EXPECT_FALSE(FileExists(dir.File("tolm.jnl")));
  for (const std::string& name : Names(dir.File("netmail"))) {
    EXPECT_EQ(name.find(".stg"), std::string::npos) << name;
  }
  std::string asked;
  for (const std::string& name : Names(dir.File("netmail"))) {
    TestMsg msg;
    if (DecodeMsg(ReadFile(dir.File("netmail/" + name)), msg) && msg.fromName == "AutoLinkRequest") {
      asked += msg.text;
    }
  }
  for (int k = 0; k < kRequests; ++k) {
    SCOPED_TRACE(NewTag(k));
    EXPECT_EQ(queued[NewTag(k)], 1);
    EXPECT_TRUE(Contains(asked, "\r" + NewTag(k) + "\r"));
  }
  EXPECT_EQ(queued.size(), static_cast<size_t>(kRequests));
}

}  // namespace
}  // namespace tolm::test
