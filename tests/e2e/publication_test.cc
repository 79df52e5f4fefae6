// When a run's mail becomes visible: only after its save, never when the save fails, and a run
// killed at any moment of its end is finished by the next run from its journal, so that every
// request is answered once and nothing the save promised is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// 2:50/10 links COMP.OS and orders its rescan by netmail and waits in the queue for NEW.ECHO,
// which arrives in the BadArea base from 2:50/99.1: created, told to 2:50/10 and announced by
// packet in LOCAL.CHAT.
const char kMain[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile outbound\n"
    "SquishCfg Squish.cfg\n"
    "Rescan rescan\n"
    "Node 2:50/10 pw10 A +R \"Joe Sysop\"\n"
    "Node 2:50/99 uppw A\n"
    "Uplink 2:50/99 NEW.\n"
    "AutoCreate 2:50/99.1 A * -$ msgbase HPFS \"\" \"LOCAL.CHAT\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea LOCAL.CHAT A \"Chat\"\n";
const char kSquish[] =
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.OS msgbase/compos -$ 99\n"
    "EchoArea LOCAL.CHAT msgbase/chat -$\n";
const char kQueue[] = "2:50/10.0 2:50/99.0 NEW.ECHO 05-Jan-95@14:03:07\n";
const char kWhen[] = "2026-12-24 10:00:00";

TestMsg BadAreaMessage(const std::string& tag) {
  TestMsg m;
  m.fromName = "Some One";
  m.toName = "All";
  m.subject = "Hello";
  m.dateTime = "24 Dec 26  10:00:00";
  m.origNet = 50;
  m.origNode = 99;
  m.destNet = 50;
  m.destNode = 1;
  m.text = "\x01" "FMPT 1\rAREA:" + tag + "\rHello\r";
  return m;
}

void Prepare(const TempDir& dir) {
  WriteFile(dir.File("tolm.cfg"), kMain);
  WriteFile(dir.File("Squish.cfg"), kSquish);
  WriteFile(dir.File("tolm.que"), kQueue);
  WriteFile(dir.File("bad/1.msg"), EncodeMsg(BadAreaMessage("NEW.ECHO")));
  WriteFile(dir.File("netmail/1.msg"),
            EncodeMsg(RequestMsg({.net = 50, .node = 10, .from = "Joe Sysop", .subject = "pw10",
                                  .dateTime = "24 Dec 26  10:00:00",
                                  .text = "+COMP.OS\r#COMP.OS\r"})));
  fs::create_directories(dir.File("outbound"));
  fs::create_directories(dir.File("msgbase"));
}

// A message's or packet's content without its kludge lines (MSGID serials differ by run).
std::string WithoutKludges(const std::string& text) {
  std::string out;
  for (const std::string& line : MsgLines(text)) {
    if (line.empty() || line[0] != '\x01') out += line + "\r";
  }
  return out;
}

// Every file of the hub but the log and the lock, mail decoded: what a run leaves behind.
std::map<std::string, std::string> State(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    if (!entry.is_regular_file() || name == "TOLMSQ" || name == "tolm.log") continue;
    const std::string bytes = ReadFile(entry.path().string());
    const std::string ext = entry.path().extension().string();
    if (ext == ".msg") {
      TestMsg msg;
      EXPECT_TRUE(DecodeMsg(bytes, msg)) << name;
      files[name] = msg.fromName + "|" + msg.toName + "|" + msg.subject + "|" +
                    std::to_string(msg.attribute) + "|" + WithoutKludges(msg.text);
    } else if (ext == ".PKT") {
      TestPacket packet;
      EXPECT_TRUE(DecodePacket(bytes, packet)) << name;
      EXPECT_TRUE(packet.terminated) << name;
      for (const TestPackedMsg& m : packet.messages) files[name] += WithoutKludges(m.text);
    } else {
      files[name] = bytes;
    }
  }
  return files;
}

std::string Names(const std::map<std::string, std::string>& state) {
  std::string names;
  for (const auto& [name, bytes] : state) names += name + "\n";
  return names;
}

class PublicationTest : public testing::Test {
 protected:
  static RunResult RunAt(const TempDir& dir, const std::vector<std::string>& args,
                         std::vector<std::string> env = {}) {
    std::vector<std::string> all = FakeTimeEnv(kWhen);
    all.insert(all.end(), env.begin(), env.end());
    return RunTolm(dir.path(), args, all);
  }
};

// The run killed at each moment of its end, then run again. Promise: the second run finishes
// what the first saved (logged), and the hub ends exactly as after one whole run: both
// configurations hold the new area, the queue entry is closed, the receipt, the notice and
// the announcement are there once, the rescan is ordered once and the BadArea message is still there for the tosser.
TEST_F(PublicationTest, AKilledRunIsFinishedByTheNextOneExactlyOnce) {
  TempDir whole;
  Prepare(whole);
  ASSERT_EQ(RunAt(whole, {"AUTOCREATE"}).exitCode, 3);
  const std::map<std::string, std::string> expected = State(whole);
  ASSERT_EQ(Names(expected),
            "Squish.Old\nSquish.cfg\nbad/1.msg\nnetmail/1.msg\nnetmail/2.msg\n"
            "netmail/3.msg\noutbound/00000001.PKT\nrescan.cmd\ntolm.Old\ntolm.cfg\ntolm.que\n")
      << Names(expected);
  ASSERT_EQ(expected.at("rescan.cmd"), "rescan COMP.OS 2:50/10.0\n");

  struct Moment {
    const char* killBefore;
    const char* what;
    bool journal;  // the journal was in place when the run was killed
  };
  const Moment moments[] = {
      {"tolm.jnl", "before the journal is in place: nothing saved, all done again", false},
      {"tolm.cfg", "before the first configuration is replaced", true},
      {"Squish.cfg", "between the two configuration renames", true},
      {"tolm.que", "after the save, before the queue is replaced", true},
      {"netmail/2.msg", "before the first message is published", true},
      {"outbound/00000001.PKT", "before the packet is published", true},
      {"netmail/1.msg#2", "before the request is marked", true},
      {"rescan.cmd#2", "after the marks, before rescan.cmd is appended", true},
      {"tolm.jnl#2", "before the journal is removed: everything done", true},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    TempDir dir;
    Prepare(dir);
    RunResult killed =
        RunAt(dir, {"AUTOCREATE"}, {std::string("TOLM_KILL_BEFORE=") + moment.killBefore});
    EXPECT_EQ(killed.exitCode, -1);  // killed
    EXPECT_EQ(fs::exists(dir.File("tolm.jnl")), moment.journal);
    // Nothing half-made is visible: every message and packet there decodes whole.
    State(dir);

    RunResult next = RunAt(dir, {"AUTOCREATE"});
    EXPECT_TRUE(next.exitCode >= 0 && next.exitCode <= 3) << next.out;
    const std::string log = ReadFile(dir.File("tolm.log"));
    EXPECT_EQ(log.find(" * Finishing the interrupted run of tolm.jnl\n") != std::string::npos,
              moment.journal)
        << log;
    EXPECT_FALSE(fs::exists(dir.File("tolm.jnl")));
    const std::map<std::string, std::string> state = State(dir);
    EXPECT_EQ(Names(state), Names(expected));
    for (const auto& [name, content] : expected) {
      if (name == "tolm.Old" || name == "Squish.Old") continue;  // the second save's, if any
      auto found = state.find(name);
      if (found == state.end()) continue;
      EXPECT_EQ(found->second, content) << name;
    }
  }
}

// Held mail waits with a descriptor open per file: a run allowed few descriptors stages the
// rest under names, and leaves exactly what a run without the limit leaves.
TEST_F(PublicationTest, FewOpenFilesAllowedChangeNothingOfWhatIsPublished) {
  constexpr int kRequests = 150;
  auto prepare = [](const TempDir& dir) {
    Prepare(dir);
    WriteFile(dir.File("tolm.cfg"), std::string("NodeRequests 300\n") + kMain);
    for (int i = 0; i < kRequests; ++i) {
      WriteFile(dir.File("netmail/" + std::to_string(100 + i) + ".msg"),
                EncodeMsg(RequestMsg({.net = 50, .node = 10, .from = "Joe Sysop",
                                      .subject = "pw10", .dateTime = "24 Dec 26  10:00:00",
                                      .text = i % 2 ? "-COMP.OS\r" : "+COMP.OS\r"})));
    }
  };
  TempDir free;
  prepare(free);
  ASSERT_EQ(RunAt(free, {"AUTOCREATE"}).exitCode, 3);
  TempDir limited;
  prepare(limited);
  RunningTolm running = StartTolm(limited.path(), {"AUTOCREATE"}, FakeTimeEnv(kWhen),
                                  std::string(), RunLimits{.openFileLimit = 90});
  RunResult r = WaitTolm(running);
  ASSERT_EQ(r.exitCode, 3) << r.out;
  const std::map<std::string, std::string> expected = State(free);
  EXPECT_GT(expected.size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(State(limited), expected);
}

// Staging files that no journal names are what a run killed before its save left: the next run
// removes them, and nothing of them is ever published.
TEST_F(PublicationTest, StagedFilesOfARunKilledBeforeItsSaveAreRemoved) {
  TempDir dir;
  Prepare(dir);
  WriteFile(dir.File("netmail/tolm1.stg"), "half a receipt");
  WriteFile(dir.File("outbound/tolm2.stg"), "half a packet");
  WriteFile(dir.File("netmail/other.stg"), "not ours");
  WriteFile(dir.File("netmail/tolmx.stg"), "not ours either");
  ASSERT_EQ(RunAt(dir, {"AUTOCREATE"}).exitCode, 3);
  EXPECT_FALSE(fs::exists(dir.File("netmail/tolm1.stg")));
  EXPECT_FALSE(fs::exists(dir.File("outbound/tolm2.stg")));
  EXPECT_TRUE(fs::exists(dir.File("netmail/other.stg")));
  EXPECT_TRUE(fs::exists(dir.File("netmail/tolmx.stg")));
  const std::string log = ReadFile(dir.File("tolm.log"));
  EXPECT_NE(log.find(" * Removed netmail/tolm1.stg, left unpublished by an interrupted run\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Names(State(dir)),
            "Squish.Old\nSquish.cfg\nbad/1.msg\nnetmail/1.msg\nnetmail/2.msg\n"
            "netmail/3.msg\nnetmail/other.stg\nnetmail/tolmx.stg\noutbound/00000001.PKT\n"
            "rescan.cmd\ntolm.Old\ntolm.cfg\ntolm.que\n");
}

// The save fails on a real fault, a file-size limit with SIGXFSZ left at its default (which
// would kill the run). Promise: the run ends normally, publishes nothing (no receipt saying
// "Linked", no notice, no packet), marks nothing, and the next run answers the request once.
TEST_F(PublicationTest, ASaveThatFailsPublishesNothingAndTheNextRunAnswersOnce) {
  TempDir dir;
  Prepare(dir);
  std::string main = kMain;
  std::string squish = kSquish;
  for (int i = 0; i < 60; ++i) {
    main += "EchoArea OLD.AREA" + std::to_string(i) + " A \"An area of old\"\n";
    squish += "EchoArea OLD.AREA" + std::to_string(i) + " msgbase/old" + std::to_string(i) + "\n";
  }
  WriteFile(dir.File("tolm.cfg"), main);
  WriteFile(dir.File("Squish.cfg"), squish);
  RunLimits limits;
  // The mail and the log fit, the new configurations do not. The notice and the announcement
  // are never even written: they are made only once both new files are complete.
  limits.fileSizeLimit = static_cast<long>(std::min(main.size(), squish.size())) - 100;
  limits.defaultFileSizeSignal = true;
  RunResult failed = RunTolmLimited(dir.path(), {"AUTOCREATE"}, limits);
  EXPECT_EQ(failed.exitCode, 0);  // not killed by SIGXFSZ, and nothing published
  const std::string log = ReadFile(dir.File("tolm.log"));
  EXPECT_NE(log.find("File too large"), std::string::npos) << log;
  EXPECT_NE(log.find(" * Nothing saved: 1 netmail and 0 packets of this run not sent\n"),
            std::string::npos)
      << log;
  // rescan.cmd is only tried (and left empty) while the request is carried out.
  EXPECT_EQ(Names(State(dir)),
            "Squish.cfg\nbad/1.msg\nnetmail/1.msg\nrescan.cmd\ntolm.cfg\ntolm.que\n");
  EXPECT_EQ(ReadFile(dir.File("rescan.cmd")), "");
  EXPECT_EQ(ReadFile(dir.File("tolm.que")), kQueue);
  EXPECT_EQ(ReadFile(dir.File("Squish.cfg")), squish);

  ASSERT_EQ(RunAt(dir, {"AUTOCREATE"}).exitCode, 3);
  const std::map<std::string, std::string> state = State(dir);
  EXPECT_EQ(Names(state),
            "Squish.Old\nSquish.cfg\nbad/1.msg\nnetmail/1.msg\nnetmail/2.msg\n"
            "netmail/3.msg\noutbound/00000001.PKT\nrescan.cmd\ntolm.Old\ntolm.cfg\ntolm.que\n");
  EXPECT_EQ(state.at("rescan.cmd"), "rescan COMP.OS 2:50/10.0\n");
}

// A packet that cannot be created (NetFile names no directory) is not announced by the exit
// code; the netmail that was published is.
TEST_F(PublicationTest, APacketThatCannotBeCreatedDoesNotCount) {
  TempDir dir;
  Prepare(dir);
  fs::remove_all(dir.File("outbound"));
  RunResult r = RunAt(dir, {"AUTOCREATE"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(ReadFile(dir.File("tolm.log")).find("fail(create) outbound/00000001.PKT\n"),
            std::string::npos);
}

// Commands that change nothing publish their mail when their work is done: a save that fails
// afterwards (the aged queue cannot be written) takes nothing back.
TEST_F(PublicationTest, AReportIsPublishedWhateverBecomesOfTheSave) {
  TempDir dir;
  Prepare(dir);
  WriteFile(dir.File("tolm.cfg"), std::string(kMain) + "QueueDays 10\n");
  // One entry has waited too long and is dropped; the rest is too large to be written again.
  std::string queue = "2:50/10.0 2:50/99.0 OLD.AREA 01-Jan-95@10:00:00\n";
  for (int i = 0; i < 400; ++i) {
    queue += "2:50/10.0 2:50/99.0 WAITING.AREA" + std::to_string(i) + " 20-Dec-26@10:00:00\n";
  }
  WriteFile(dir.File("tolm.que"), queue);
  RunLimits limits;
  limits.fileSizeLimit = 16384;
  RunningTolm running = StartTolm(dir.path(), {"REPORT", "2:50/10"}, FakeTimeEnv(kWhen),
                                  std::string(), limits);
  RunResult r = WaitTolm(running);
  const std::string log = ReadFile(dir.File("tolm.log"));
  EXPECT_NE(log.find("ERROR: write 'tolm.que.tmp' File too large\n"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(dir.File("tolm.que")), queue);
  EXPECT_EQ(r.exitCode, 1);
  TestMsg report;
  ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/2.msg")), report));
  EXPECT_EQ(report.subject, "Notification report");
}

// The file operations of an AUTOCREATE run in order, as the platform's trace records them.
std::vector<std::pair<std::string, std::string>> TracedRun(const TempDir& dir,
                                                           const std::string& extraConfig) {
  Prepare(dir);
  WriteFile(dir.File("tolm.cfg"), std::string(kMain) + extraConfig);
  std::vector<std::string> env = FakeTimeEnv(kWhen);
  env.push_back("TOLM_TRACE_FS=" + dir.File("trace.txt"));
  EXPECT_EQ(RunTolm(dir.path(), {"AUTOCREATE"}, env).exitCode, 3);
  std::vector<std::pair<std::string, std::string>> ops;
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         const std::string text = ReadFile(dir.File("trace.txt"));
         for (size_t at = 0; at < text.size();) {
           const size_t end = text.find('\n', at);
           lines.push_back(text.substr(at, end - at));
           at = end + 1;
         }
         return lines;
       }()) {
    const size_t blank = line.find(' ');
    std::string path = line.substr(blank + 1);
    // Relative to the run's directory, whatever form the run gave the path.
    if (path.rfind(dir.path() + "/", 0) == 0) path = path.substr(dir.path().size() + 1);
    ops.emplace_back(line.substr(0, blank), path);
  }
  return ops;
}

bool IsPublished(const std::pair<std::string, std::string>& op, const std::string& dir) {
  const std::string& path = op.second;
  const bool named = op.first == "link" || op.first == "rename";
  return named && path.rfind(dir + "/", 0) == 0 &&
         (path.ends_with(".msg") || path.ends_with(".PKT") || path.ends_with(".pkt"));
}

// The order a power cut needs: the bytes of every message and packet are synced before the first
// is named, the names before the first request is marked, and the marks before the journal,
// which would redo them, goes. Without DurableMail nothing is synced and the run is the same.
TEST(DurablePublicationTest, NoNameBeforeItsBytesNoMarkBeforeTheNamesNoJournalGoneBeforeTheMarks) {
  TempDir dir;
  const auto ops = TracedRun(dir, "");
  auto first = [&](auto pred, size_t from = 0) {
    for (size_t i = from; i < ops.size(); ++i)
      if (pred(ops[i])) return i;
    return ops.size();
  };
  auto last = [&](auto pred) {
    size_t found = ops.size();
    for (size_t i = 0; i < ops.size(); ++i)
      if (pred(ops[i])) found = i;
    return found;
  };
  auto is = [](const char* op, const char* path) {
    return [=](const auto& o) { return o.first == op && o.second == path; };
  };
  const size_t journal = first(is("replace", "tolm.jnl"));
  ASSERT_LT(journal, ops.size());
  for (const char* mailDir : {"netmail", "outbound"}) {
    SCOPED_TRACE(mailDir);
    const size_t published = first([&](const auto& o) { return IsPublished(o, mailDir); });
    const size_t lastPublished = last([&](const auto& o) { return IsPublished(o, mailDir); });
    ASSERT_LT(published, ops.size());
    const size_t synced = first(is("syncfs", mailDir), journal);
    EXPECT_LT(synced, published);
    const size_t namesSynced = first(is("syncdir", mailDir), lastPublished);
    EXPECT_LT(namesSynced, ops.size());
    // Every staging file with a name made before the sync that covers it (files without names
    // are made unseen by the trace, before the journal).
    const size_t made = last([&](const auto& o) {
      return o.first == "create" && o.second.rfind(std::string(mailDir) + "/", 0) == 0;
    });
    EXPECT_TRUE(made == ops.size() || made < synced);
  }
  const size_t marked = first(is("open", "netmail/1.msg"), journal);
  ASSERT_LT(marked, ops.size());
  EXPECT_LT(last([](const auto& o) { return IsPublished(o, "netmail"); }), marked);
  EXPECT_LT(first(is("syncdir", "netmail"), journal), marked);
  const size_t journalGone = first(is("remove", "tolm.jnl"), marked);
  ASSERT_LT(journalGone, ops.size());
  EXPECT_LT(first(is("syncfs", "netmail"), marked), journalGone);
  // The configurations' new names are synced too.
  EXPECT_LT(first(is("syncdir", "."), first(is("replace", "Squish.cfg"))), journalGone);

  TempDir fast;
  const auto fastOps = TracedRun(fast, "DurableMail No\n");
  EXPECT_EQ(std::count_if(fastOps.begin(), fastOps.end(),
                          [](const auto& o) { return o.first.rfind("sync", 0) == 0; }),
            0);
  EXPECT_EQ(ReadFile(fast.File("Squish.cfg")), ReadFile(dir.File("Squish.cfg")));
}

}  // namespace
}  // namespace tolm::test
