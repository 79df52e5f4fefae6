// Mistakes of the sysop seen from outside: a tosser configuration that cannot be read, a main
// configuration that is missing, a command word typed wrong. Each is named, and a run that
// cannot work stops before it changes anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBanner =
    "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n";

const char kMain[] =
    "Address 2:50/1\n"
    "SquishCfg Squish.cfg\n"
    "NetMail netmail\n"
    "Alias Tolm\n"
    "Node 2:50/10 pw10 A\n"
    "Node 2:50/5 upw A +N\n"
    "Uplink 2:50/5 *\n"
    "EchoArea COMP.OS A \"Operating systems\" 10\n";
const char kQueue[] = "2:50/10.0 2:50/5.0 OLD.AREA 01-Jan-25@10:00:00\n";

// A hub whose directory the tests reach through the fixture's own path.
class Hub : public HubDir {
 public:
  std::string Path(const std::string& name) const { return dir_.File(name); }
};

class TosserConfigurationTest : public testing::Test {
 protected:
  TosserConfigurationTest() {
    WriteFile(hub_.Path("tolm.cfg"), kMain);
    WriteFile(hub_.Path("tolm.que"), kQueue);
    WriteFile(hub_.Path("tolm.use"), "Help text\n");
    hub_.Put("1.msg", RequestMsg({.net = 50,
                                  .node = 10,
                                  .from = "Sysop",
                                  .subject = "pw10",
                                  .dateTime = "24 Dec 26  10:00:00",
                                  .text = "-COMP.OS\r+NEW.AREA\r"}));
  }

  Hub hub_;
};

// Every command word but CHECK needs the tosser's links: without them it would answer
// "Already unlinked", lose the request and queue areas the hub carries.
TEST_F(TosserConfigurationTest, UnreadableFileStopsEveryCommandBeforeItActs) {
  const std::vector<std::vector<std::string>> commands = {
      {"SCAN"},
      {"AUTOCREATE"},
      {"SCAN", "-s"},
      {"LINK", "10", "-aNEW.AREA"},
      {"UNLINK", "10", "-aCOMP.OS"},
      {"LINK", "10", "-gA"},
      {"LIST", "10"},
      {"QUERY", "10"},
      {"LINKED", "10"},
      {"UNLINKED", "10"},
      {"PASSIVE", "10"},
      {"ACTIVE", "10"},
      {"HELP", "10"},
      {"REPORT", "10"},
      {"AVAIL", "10"},
      {"NOTIFY"},
      {"CONNECT", "-g*"},
  };
  struct Fault {
    const char* name;
    void (*make)(const std::string& path);
    const char* line;
  };
  const Fault faults[] = {
      {"missing", [](const std::string&) {},
       "ERROR: read 'Squish.cfg' No such file or directory\n"},
      {"directory", [](const std::string& path) { fs::create_directory(path); },
       "ERROR: read 'Squish.cfg' Is a directory\n"},
  };
  for (const Fault& fault : faults) {
    fault.make(hub_.Path("Squish.cfg"));
    const std::map<std::string, std::string> before = hub_.Snapshot();
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(std::string(fault.name) + " " + args[0] +
                   (args.size() > 1 ? " " + args[1] : ""));
      RunResult r = hub_.Run(args);
      EXPECT_EQ(r.exitCode, 9);
      EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\nfail open Squish.cfg\n");
      EXPECT_EQ(r.err, fault.line);
      std::map<std::string, std::string> after = hub_.Snapshot();
      EXPECT_EQ(after["tolm.log"], fault.line);
      after.erase("tolm.log");
      // Nothing answered, marked, queued, rewritten or left behind.
      EXPECT_EQ(after, before);
      std::filesystem::remove(hub_.Path("tolm.log"));
    }
    fs::remove_all(hub_.Path("Squish.cfg"));
  }
}

TEST_F(TosserConfigurationTest, UnsetPathStopsTheRunWithTheSameLine) {
  std::string main = kMain;
  main.erase(main.find("SquishCfg Squish.cfg\n"), 21);
  WriteFile(hub_.Path("tolm.cfg"), main);
  const std::map<std::string, std::string> before = hub_.Snapshot();
  RunResult r = hub_.Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.err, "ERROR: no SquishCfg line in tolm.cfg\n");
  std::map<std::string, std::string> after = hub_.Snapshot();
  EXPECT_EQ(after["tolm.log"], "ERROR: no SquishCfg line in tolm.cfg\n");
  after.erase("tolm.log");
  EXPECT_EQ(after, before);
}

// A description import does not read the tosser's file, and CHECK names it as one finding.
TEST_F(TosserConfigurationTest, ImportAndCheckGoOnWithoutIt) {
  WriteFile(hub_.Path("desc.lst"), "COMP.OS Systems\n");
  RunResult import = hub_.Run({"-kdesc.lst"});
  EXPECT_EQ(import.exitCode, 0);
  EXPECT_NE(hub_.File("tolm.cfg").find("\"Operating systems\""), std::string::npos);
  RunResult check = hub_.Run({"CHECK"});
  EXPECT_EQ(check.exitCode, 8);
  EXPECT_NE(check.out.find("Squish.cfg: error: cannot be read: No such file or directory\n"),
            std::string::npos)
      << check.out;
  EXPECT_FALSE(hub_.Received("1.msg"));
}

// A netmail directory that the command must read or write into and cannot list stops the run
// before it acts, with exit code 9 and the directory named; so does a missing NetMail line for
// a command that sends to its node.
TEST(MailDirectoryRunTest, UnreadableNetmailDirectoryStopsTheCommandsThatUseIt) {
  struct Case {
    std::vector<std::string> args;
    bool unset;  // no NetMail line at all
    const char* line;
  };
  const Case cases[] = {
      {{"SCAN"}, false, "ERROR: NetMail directory netmail does not exist\n"},
      {{"AUTOCREATE"}, false, "ERROR: NetMail directory netmail does not exist\n"},
      {{"REPORT", "2:50/10"}, false, "ERROR: NetMail directory netmail does not exist\n"},
      {{"AVAIL", "2:50/10"}, false, "ERROR: NetMail directory netmail does not exist\n"},
      {{"HELP", "2:50/10"}, false, "ERROR: NetMail directory netmail does not exist\n"},
      {{"NOTIFY"}, false, "ERROR: NetMail directory netmail does not exist\n"},
      {{"REPORT", "2:50/10"}, true, "ERROR: no NetMail line in tolm.cfg\n"},
      {{"HELP", "2:50/10"}, true, "ERROR: no NetMail line in tolm.cfg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Hub hub;
    std::string main = kMain;
    if (c.unset) main.erase(main.find("NetMail netmail\n"), 16);
    WriteFile(hub.Path("tolm.cfg"), main);
    WriteFile(hub.Path("Squish.cfg"), "EchoArea COMP.OS msg/compos 10\n");
    WriteFile(hub.Path("tolm.use"), "Help text\n");
    const std::map<std::string, std::string> before = hub.Snapshot();
    RunResult r = hub.Run(c.args);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.err, c.line);
    std::map<std::string, std::string> after = hub.Snapshot();
    EXPECT_EQ(after["tolm.log"], c.line);
    after.erase("tolm.log");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(hub.Path("netmail")));
  }
}

// HELP reads its text from the current directory; run from elsewhere (-f) it finds none, and
// says so instead of ending as if it had sent it.
TEST(MailDirectoryRunTest, HelpWithoutItsTextStopsAndNamesTheDirectory) {
  Hub hub;
  WriteFile(hub.Path("tolm.cfg"), kMain);
  WriteFile(hub.Path("Squish.cfg"), "EchoArea COMP.OS msg/compos 10\n");
  fs::create_directory(hub.Path("netmail"));
  const std::map<std::string, std::string> before = hub.Snapshot();
  RunResult r = hub.Run({"HELP", "2:50/10"});
  EXPECT_EQ(r.exitCode, 9);
  const std::string line =
      "ERROR: help text tolm.use does not exist in " + fs::canonical(hub.Path(".")).string() + "\n";
  EXPECT_EQ(r.err, line);
  std::map<std::string, std::string> after = hub.Snapshot();
  EXPECT_EQ(after["tolm.log"], line);
  after.erase("tolm.log");
  EXPECT_EQ(after, before);
}

// A run names each mail directory it cannot use at level 0, instead of a quiet "Scanning done".
TEST(MailDirectoryRunTest, UnusableDirectoriesAreLogged) {
  const bool asRoot = geteuid() == 0;
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  WriteFile(dir.File("tolm.cfg"), std::string(kMain) + "NetFile out\n");
  WriteFile(dir.File("Squish.cfg"), "EchoArea COMP.OS msg/compos 10\nBadArea BAD_MSGS bad\n");
  for (const char* name : {"netmail", "bad"}) {
    fs::create_directory(dir.File(name));
    chmod(dir.File(name).c_str(), 0555);
  }
  for (const char* name : {"tolm.cfg", "Squish.cfg"}) chmod(dir.File(name).c_str(), 0666);
  RunLimits limits;
  if (asRoot) limits.userId = kUnprivilegedUser;
  RunResult r = RunTolmLimited(dir.path(), {"AUTOCREATE"}, limits);
  EXPECT_EQ(r.exitCode, 0);
  const std::string lines =
      "ERROR: NetMail directory netmail is not writable\n"
      "ERROR: NetFile directory out does not exist\n"
      "Scanning bad\n";  // the BadArea base is only read
  EXPECT_EQ(r.err, lines);
  EXPECT_EQ(ReadFile(dir.File("tolm.log")), lines);
}

}  // namespace
}  // namespace tolm::test
